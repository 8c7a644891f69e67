// The look of the toolbar's small controls: Fusion with tighter metrics, so
// captions fit controls 17 pixels high and a check box's caption sits close to
// its box, the same on every desktop.
#pragma once

class QWidget;

// Gives root and every widget inside it the compact style.
void UseCompactStyle(QWidget *root);

// Small pictures for the batch tool's tests: written as files, checked pixel
// by pixel after the tool has run.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/graphics/Graphics.h"

TColor Rgb(int r, int g, int b);
TColor Inverted(TColor c);
// Distinct colours everywhere, so a misplaced pixel shows.
TColor Pattern(int x, int y);

void WritePicture(const std::string &path, int width, int height, const std::function<TColor(int, int)> &f);
void ExpectPixels(const std::string &path, int width, int height, const std::function<TColor(int, int)> &expected);

bool Contains(const std::vector<std::string> &lines, const std::string &line);
std::string Replace(std::string text, const std::string &what, const std::string &with);
std::string ReadFile(const std::string &path);
std::vector<std::string> ReadLines(const std::string &path);

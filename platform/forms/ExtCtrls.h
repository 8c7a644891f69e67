// The panel and the image control.
#pragma once

#include "platform/forms/Image.h"
#include "platform/forms/Panel.h"

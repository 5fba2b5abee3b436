#include "core/previews.h"

#include "core/copier.h"

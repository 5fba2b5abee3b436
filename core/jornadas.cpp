#include "core/jornadas.h"

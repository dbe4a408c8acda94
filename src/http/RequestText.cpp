#include "http/RequestText.h"

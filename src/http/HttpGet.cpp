#include "http/HttpGet.h"

#include "http/HttpConfig.h"

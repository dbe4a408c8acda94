#include "http/ReplyParsers.h"

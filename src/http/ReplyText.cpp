#include "http/ReplyText.h"

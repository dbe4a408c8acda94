#include "http/ServerTrust.h"

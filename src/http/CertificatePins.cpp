#include "http/CertificatePins.h"

#include "QORPrtPropertyFrame.h"

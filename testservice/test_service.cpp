#include "testservice/test_service.h"

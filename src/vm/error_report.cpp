#include "vm/error_report.h"

void ErrorForm_Create() {}

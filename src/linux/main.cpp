/*
 * Hands the process arguments to Process_Main and returns its status.
 */
#include "linux/process.h"

int main(int argc, char** argv) { return Process_Main(argc, argv); }

/*
 * Hands the process arguments to run_main and returns its result as the exit status.
 */
#include "eigspan/run.h"

int main(int argc, char** argv) { return eigspan::run_main(argc, argv); }

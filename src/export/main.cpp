/*
 * Hands the arguments to export_main and returns its result as the exit status.
 */
#include "export/export_command.h"

int main(int argc, char** argv) { return eigspan::export_main(argc, argv); }

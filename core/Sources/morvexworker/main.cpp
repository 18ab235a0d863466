/*
 * Hands the arguments to worker_main and exits with its result.
 */
#include "core/worker_main.h"

int main(int argc, char** argv) { return morvex::worker_main(argc, argv); }

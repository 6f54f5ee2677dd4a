/*
 * Hands the process entry straight to orvane::main.
 */
#include "entry.h"

int main(int argc, char** argv) { return orvane::main(argc, argv); }

#include "client/run.h"

int main() { norva::client::run(); }

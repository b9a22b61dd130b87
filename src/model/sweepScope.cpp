/*
 * Defines SweepScope's constructor and destructor out of line, both with empty bodies.
 */
#include "model/model.h"

SweepScope::SweepScope() {}
SweepScope::~SweepScope() {}

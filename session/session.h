// The program: the start-up order, the round loop and the three ways out.
#pragma once

#include "term/context.h"

namespace brixo {

// The visit counted; the count stops at the largest the record holds
// rather than turning negative.
void CountVisit(GameState& g);
void ExitToBbs(Context& ctx);
void LeaveWithoutSaving(Context& ctx);
void CriticalErrorExit(Context& ctx);
// Installs the three ways out as the handlers lower layers call.
void InstallExitHandlers(Context& ctx);
// Runs a whole visit from the start-up to a way out; returns the exit status.
int RunVisit(Context& ctx);

}  // namespace brixo

// The analysis operations: IIR filters, statistics, windows and spectra.
// Each header states our definitions where the operations leave a choice.
#pragma once

#include "platform/analysis/analysis_status.h"
#include "platform/analysis/iir.h"
#include "platform/analysis/spectrum.h"
#include "platform/analysis/statistics.h"

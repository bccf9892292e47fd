// An analysis header that reaches up into the report room: what the layer check must refuse.
#pragma once

#include "sweep/report/sweep_report.hpp"

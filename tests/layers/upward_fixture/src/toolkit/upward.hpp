// A toolkit header that reaches up into the economy: what the layer check must refuse.
#pragma once

#include "economy/model.hpp"

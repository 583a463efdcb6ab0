#pragma once
// The check list model under the path the history library includes it by.
#include "app/check_list_model.h"

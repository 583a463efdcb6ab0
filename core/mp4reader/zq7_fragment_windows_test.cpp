#include "mp4reader/zq7_fragment_index.h"

/*
 * Registers the vdnstyle resources, which a static library may otherwise leave out.
 */
#include "app/style/VexUIStyle.h"

#include <QtGlobal>

void initVexUIStyleResources() {
  Q_INIT_RESOURCE(vdnstyle);
}

#pragma once

// Registers the style components (qrc:/core/Styles/) and their images with the resource
// system. The style is a static library, so the program calls this once before loading QML.
void initVexUIStyleResources();

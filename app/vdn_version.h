#pragma once

#define VDN_VERSION_TEXT "1.1.1.48"
#define VDN_COPYRIGHT_TEXT "Copyright (C) Velk Corporation. All rights reserved."

// The panels that plug into the main window's docks: the image-processing
// panel (CImageProcessingDlg.h) and the feature-browser panels. The
// recording settings dialog is in CImageSavingDlg.h.
#pragma once

#include <cstdint>

#include "CHistogram.h"
#include "OpticoreInterfaces.h"
#include "panels/CImageProcessingDlg.h"

// The feature-browser panels the main window docks.
#include "CGenICamItemDlg.h"
#include "CPropertiesDlg.h"
#include "CSettingsDlg.h"

using UINT32 = uint32_t;

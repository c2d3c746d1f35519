// Everything of the node-map layer in one include.
#ifndef OVRA_GENAPI_GENAPI_H
#define OVRA_GENAPI_GENAPI_H

#include "GenICam/GCException.h"
#include "GenICam/GCString.h"
#include "GenApi/ChunkAdapterGEV.h"
#include "GenApi/ChunkAdapterU3V.h"
#include "GenApi/ChunkLayout.h"
#include "GenApi/Container.h"
#include "GenApi/IDestroy.h"
#include "GenApi/NodeMapFactory.h"
#include "GenApi/NodeMapRef.h"
#include "GenApi/Pointer.h"
#include "GenApi/PortImpl.h"
#include "GenApi/Types.h"

#endif

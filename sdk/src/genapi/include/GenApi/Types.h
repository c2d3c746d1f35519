// Enumerations of the GenICam layer, with the values the library passes on
// unchanged through its C interface.
#ifndef OVRA_GENAPI_TYPES_H
#define OVRA_GENAPI_TYPES_H

#include "GenICam/GCString.h"

#include <cstdint>

namespace GenApi_3_0 {

using GenICam_3_0::gcstring;
using GenICam_3_0::gcstring_vector;

enum EAccessMode { NI = 0, NA = 1, WO = 2, RO = 3, RW = 4, _UndefinedAccesMode = 5, _CycleDetectAccesMode = 6 };
enum EVisibility { Beginner = 0, Expert = 1, Guru = 2, Invisible = 3, _UndefinedVisibility = 99 };
enum ERepresentation {
    Linear = 0,
    Logarithmic = 1,
    Boolean = 2,
    PureNumber = 3,
    HexNumber = 4,
    IPV4Address = 5,
    MACAddress = 6,
    _UndefinedRepresentation = 7
};
enum ECachingMode { NoCache = 0, WriteThrough = 1, WriteAround = 2, _UndefinedCachingMode = 3 };
enum ENameSpace { Custom = 0, Standard = 1, _UndefinedNameSpace = 2 };
enum EEndianess { BigEndian = 0, LittleEndian = 1, _UndefinedEndian = 2 };
enum ESign { Signed = 0, Unsigned = 1, _UndefinedSign = 2 };
enum ESlope { Increasing = 0, Decreasing = 1, Varying = 2, Automatic = 3, _UndefinedESlope = 4 };
enum EDisplayNotation { fnAutomatic = 0, fnFixed = 1, fnScientific = 2, _UndefinedEDisplayNotation = 3 };
enum EYesNo { Yes = 1, No = 0, _UndefinedYesNo = 2 };
enum EInterfaceType {
    intfIValue = 0,
    intfIBase = 1,
    intfIInteger = 2,
    intfIBoolean = 3,
    intfICommand = 4,
    intfIFloat = 5,
    intfIString = 6,
    intfIRegister = 7,
    intfICategory = 8,
    intfIEnumeration = 9,
    intfIEnumEntry = 10,
    intfIPort = 11
};
// Whatever type is given, the factory finds out from the content whether it is zipped.
enum EContentType { ContentType_Xml = 0, ContentType_ZippedXml = 1, ContentType_Auto = 2 };
// Kinds of links between nodes, for INode::GetChildren/GetParents.
enum ELinkType {
    ctParentNodes = 0,
    ctReadingChildren = 1,
    ctWritingChildren = 2,
    ctInvalidatingChildren = 3,
    ctDependingNodes = 4,
    ctTerminalNodes = 5,
    ctValueChildren = 6
};
enum ECacheUsage_t {
    CacheUsage_Automatic = 0,
    CacheUsage_ForceWrite = 1,
    CacheUsage_ForceRead = 2,
    CacheUsage_Ignore = 3
};

} // namespace GenApi_3_0

namespace GenApi = GenApi_3_0;

#endif

/*
 * Value types shared by libOpticore's C interface and its C++ classes.
 *
 * Plain C: these enumerations cross the C interface unchanged. The values are
 * the GenICam ones, passed through as the node-map layer reports them.
 */
#ifndef OVRA_TYPES_H
#define OVRA_TYPES_H

#include <stdint.h>

#include "ovra_pixel_formats.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Status of a GVCP acknowledge: the camera's 16-bit code, carried in 32 bits,
 * and the library's own GEV_STATUS_ERROR for an acknowledge whose size does
 * not fit its request. */
typedef enum _GEV_STATUS {
    GEV_STATUS_SUCCESS = 0x0000,
    GEV_STATUS_NOT_IMPLEMENTED = 0x8001,
    GEV_STATUS_INVALID_PARAMETER = 0x8002,
    GEV_STATUS_INVALID_ADDRESS = 0x8003,
    GEV_STATUS_WRITE_PROTECT = 0x8004,
    GEV_STATUS_BAD_ALIGNMENT = 0x8005,
    GEV_STATUS_ACCESS_DENIED = 0x8006,
    GEV_STATUS_BUSY = 0x8007,
    GEV_STATUS_LOCAL_PROBLEM = 0x8008,
    GEV_STATUS_MSG_MISMATCH = 0x8009,
    GEV_STATUS_INVALID_PROTOCOL = 0x800A,
    GEV_STATUS_NO_MSG = 0x800B,
    GEV_STATUS_PACKET_UNAVAILABLE = 0x800C,
    GEV_STATUS_DATA_OVERRUN = 0x800D,
    GEV_STATUS_INVALID_HEADER = 0x800E,
    GEV_STATUS_ERROR = 0xFFFF
} _GEV_STATUS;

/* The camera API's last error (ovra_ICameraAPI_GetLastError): one of these,
 * or the camera's GEV_STATUS_... when it refused a feature's register or
 * memory access (a USB3 Vision camera's GenCP status, whose values 0x8001 to
 * 0x8007 mean the same, or its 0xA001 to 0xA005). Codes 1 to 4 are the error
 * codes of device entries that cannot be used (ovra_DEVICE_TYPE_U3V_UNUSABLE, ovra_DEVICE_TYPE_GEV_UNUSABLE);
 * a connect to such an entry reports its code. */
typedef enum ovra_LAST_ERROR {
    OVRA_ERROR_NONE = 0,
    OVRA_ERROR_GEV_DRIVER_VERSION = 1,    /* GigE Vision device behind a filter driver of another version */
    OVRA_ERROR_U3V_DRIVER_VERSION = 2,    /* USB3 Vision driver loaded, its version does not match */
    OVRA_ERROR_U3V_DRIVER_MISMATCH = 3,   /* USB3 Vision node served by another driver */
    OVRA_ERROR_U3V_DRIVER_NOT_LOADED = 4, /* no USB3 Vision driver loaded */
    OVRA_ERROR_NOT_FOUND = 8,             /* connect: the device is no longer on the network */
    OVRA_ERROR_CLAIM_FAILED = 9,          /* connect: the camera did not grant control */
    OVRA_ERROR_SETUP_FAILED = 10,         /* connect: heartbeat or stream set-up not acknowledged */
    OVRA_ERROR_NO_DESCRIPTION = 11,       /* connect: no description could be loaded */
    OVRA_ERROR_NO_ANSWER = 12,            /* a feature's register or memory access got no answer */
    OVRA_ERROR_ACCESS_DENIED = 13,        /* connect: another application holds the camera's control channel */
    OVRA_ERROR_OTHER_DEVICE = 14,         /* connect: another camera (another MAC address) answers at the address */
    OVRA_ERROR_API_EXITING = 15,          /* the camera API is being shut down: a wait for an image ended, or a
                                             call that started during ovra_ExitCameraAPI was refused */
    OVRA_ERROR_DISCONNECTED = 16,         /* the device is not connected: a register, memory, feature, image-queue,
                                           * disconnect or IP configuration call did nothing, or a wait for an
                                           * image ended */
    OVRA_ERROR_DEVICE_LOST = 17,          /* a wait for an image ended: the camera stopped answering or was removed */
    OVRA_ERROR_IN_CALLBACK = 18,          /* refused: called inside an event callback (ExitCameraAPI, InitCameraAPI,
                                           * WaitForImage, and the camera calls: register, memory, features the
                                           * node map does not hold, discovery, connect, disconnect) */
    OVRA_ERROR_TIMEOUT = 19,              /* a call's time-out passed before its turn came (another call went on) */
    OVRA_ERROR_NO_SUCH_NODE = 20,         /* the device's description has no node of the name given */
    OVRA_ERROR_WRONG_NODE_KIND = 21,      /* a feature call, by name or on a node handle, of a kind the node does
                                           * not have (an integer call on a string), or a text that reads as no
                                           * value of the node's kind */
    OVRA_ERROR_NO_IMAGE_BUFFERS = 22,     /* AcquisitionStart: the image buffers could not be prepared (the caller's
                                           * buffers of a user queue not all handed over, or no memory) */
    OVRA_ERROR_CALLBACK_MISMATCH = 23     /* RegisterCallback: a function is registered already; UnregisterCallback:
                                           * the function given is not the one registered */
} ovra_LAST_ERROR;

/* Priority of a log event (the callback record's priority). */
typedef enum ovra_LOG_PRIORITY {
    ovra_LOG_PRIORITY_LOW = 0,
    ovra_LOG_PRIORITY_NORMAL = 1,
    ovra_LOG_PRIORITY_HIGH = 2
} ovra_LOG_PRIORITY;

/* Kind of a log event (the callback record's type). */
typedef enum ovra_LOG_TYPE { ovra_LOG_TYPE_INFO = 0, ovra_LOG_TYPE_WARNING = 1, ovra_LOG_TYPE_ERROR = 2 } ovra_LOG_TYPE;

/* Flags byte of a GVCP command; bit 0 asks the camera for an acknowledge. */
typedef uint8_t GVCP_FLAGS;

/* Kind of a GenICam node, decided by the first interface the node has in the
 * order category, integer, boolean, float, string, register, enumeration,
 * enumeration entry, port, chunk port, command. */
typedef enum ovra_NODE_TYPE {
    ovra_NODE_TYPE_INVALID = 0, /* null handle or no node */
    ovra_NODE_TYPE_NODE = 1,    /* a node of any other kind */
    ovra_NODE_TYPE_CATEGORY = 2,
    ovra_NODE_TYPE_INTEGER = 3,
    ovra_NODE_TYPE_ENUMERATION = 4,
    ovra_NODE_TYPE_ENUM_ENTRY = 5,
    ovra_NODE_TYPE_REGISTER = 7,
    ovra_NODE_TYPE_FLOAT = 9,
    ovra_NODE_TYPE_PORT = 15,
    ovra_NODE_TYPE_BOOLEAN = 20,
    ovra_NODE_TYPE_COMMAND = 21,
    ovra_NODE_TYPE_CHUNK_PORT = 24,
    ovra_NODE_TYPE_STRING = 30
} ovra_NODE_TYPE;

/* Access mode of a node. Readable: RO or RW. Writable: RW or WO. */
typedef enum ovra_ACCESS_MODE {
    ovra_ACCESS_MODE_NI = 0, /* not implemented */
    ovra_ACCESS_MODE_NA = 1, /* not available */
    ovra_ACCESS_MODE_WO = 2, /* write only */
    ovra_ACCESS_MODE_RO = 3, /* read only */
    ovra_ACCESS_MODE_RW = 4, /* read and write */
    ovra_ACCESS_MODE_UNDEFINED = 5
} ovra_ACCESS_MODE;

/* Level of user a feature is meant for. */
typedef enum ovra_VISIBILITY {
    ovra_VISIBILITY_BEGINNER = 0,
    ovra_VISIBILITY_EXPERT = 1,
    ovra_VISIBILITY_GURU = 2,
    ovra_VISIBILITY_INVISIBLE = 3,
    ovra_VISIBILITY_UNDEFINED = 99
} ovra_VISIBILITY;

/* How a numeric feature is best shown to a user. */
typedef enum ovra_REPRESENTATION {
    ovra_REPRESENTATION_LINEAR = 0,
    ovra_REPRESENTATION_LOGARITHMIC = 1,
    ovra_REPRESENTATION_BOOLEAN = 2,
    ovra_REPRESENTATION_PURE_NUMBER = 3,
    ovra_REPRESENTATION_HEX_NUMBER = 4,
    ovra_REPRESENTATION_IPV4_ADDRESS = 5,
    ovra_REPRESENTATION_MAC_ADDRESS = 6,
    ovra_REPRESENTATION_UNDEFINED = 7
} ovra_REPRESENTATION;

/* Kind of a listed device. */
typedef enum ovra_DEVICE_TYPE {
    ovra_DEVICE_TYPE_U3V = 1,          /* USB3 Vision */
    ovra_DEVICE_TYPE_GEV = 2,          /* GigE Vision */
    ovra_DEVICE_TYPE_U3V_UNUSABLE = 3, /* USB3 Vision node that cannot be used */
    ovra_DEVICE_TYPE_GEV_UNUSABLE = 4, /* GigE Vision device behind an incompatible driver */
    ovra_DEVICE_TYPE_UNKNOWN = 99      /* not yet identified */
} ovra_DEVICE_TYPE;

#ifdef __cplusplus
}
#endif

#endif

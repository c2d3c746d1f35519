/*
 * Value types shared by libOpticore's C interface and its C++ classes.
 *
 * Plain C: these enumerations cross the C interface unchanged. The values are
 * the GenICam ones, passed through as the node-map layer reports them.
 */
#ifndef OVRA_TYPES_H
#define OVRA_TYPES_H

#ifdef __cplusplus
extern "C" {
#endif

/* Kind of a GenICam node, decided by the first interface the node has in the
 * order category, integer, boolean, float, string, register, enumeration,
 * enumeration entry, port, chunk port, command. */
typedef enum ovra_NODE_TYPE {
	ovra_NODE_TYPE_INVALID = 0,      /* null handle or no node */
	ovra_NODE_TYPE_NODE = 1,         /* a node of any other kind */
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
	ovra_ACCESS_MODE_NI = 0,         /* not implemented */
	ovra_ACCESS_MODE_NA = 1,         /* not available */
	ovra_ACCESS_MODE_WO = 2,         /* write only */
	ovra_ACCESS_MODE_RO = 3,         /* read only */
	ovra_ACCESS_MODE_RW = 4,         /* read and write */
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
	ovra_DEVICE_TYPE_U3V = 1,            /* USB3 Vision */
	ovra_DEVICE_TYPE_GEV = 2,            /* GigE Vision */
	ovra_DEVICE_TYPE_U3V_UNUSABLE = 3,   /* USB3 Vision node that cannot be used */
	ovra_DEVICE_TYPE_GEV_UNUSABLE = 4,   /* GigE Vision device behind an incompatible driver */
	ovra_DEVICE_TYPE_UNKNOWN = 99        /* not yet identified */
} ovra_DEVICE_TYPE;

#ifdef __cplusplus
}
#endif

#endif

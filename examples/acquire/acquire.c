/*
 * acquire: the smallest complete use of libOpticore from C.
 *
 * Finds a GigE Vision camera, connects, reads "Width" by name and through its
 * node handle, acquires 10 frames, converts one (copy, then bilinear
 * demosaic) and saves it as an image file, then shuts everything down.
 *
 *   acquire [output-file [serial-number [packet-size]]]
 *
 * output-file defaults to acquire.png (the extension picks the format:
 * .png, .bmp, .tif, .jpg); without a serial number (or with "-") the first
 * GigE Vision camera found is used. packet-size sets the stream packet size
 * in bytes instead of the one the library found while connecting (for a
 * link whose MTU is known). Exit status 0 on success; otherwise the failing
 * step is printed on stderr.
 */
#include <Opticore.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define FRAME_COUNT 10
#define FRAME_TIMEOUT_S 3.0

/* GenICam pixel-format codes used here. */
#define PIXEL_MONO8 0x01080001u
#define PIXEL_BAYER_RG8 0x01080009u

/* Library events arrive on library threads; this one only prints them. */
static void on_event(void *user, void *device, uint32_t type, const _OVRA_CALLbackInfo *info)
{
	(void)user;
	(void)device;
	if (type == OVRA_EVENT_LOG && info->message != NULL)
		printf("event: %s\n", info->message);
	else if (type == OVRA_EVENT_CONNECT)
		printf("event: connected\n");
	else if (type == OVRA_EVENT_DISCONNECT)
		printf("event: disconnected\n");
}

static int fail(const char *step)
{
	fprintf(stderr, "acquire: %s failed\n", step);
	return 0;
}

/* The first GigE Vision device, or the one with the given serial number. */
static void *find_camera(void *api, const char *serial)
{
	void **devices = NULL;
	uint32_t count = 0;
	uint32_t i;

	ovra_ICameraAPI_ClearSocketMap(api);
	ovra_ICameraAPI_FindAllDevices(api, 1.0, 0x11, OVRA_DEVICE_TYPE_ANY);
	if (serial != NULL)
		return ovra_ICameraAPI_GetDeviceBySerialNumber(api, serial);
	/* The list stays valid until the next GetAllDevices in this thread. */
	ovra_ICameraAPI_GetAllDevices(api, &devices, &count);
	for (i = 0; i < count; i++)
		if (ovra_IDevice_GetDeviceType(devices[i]) == ovra_DEVICE_TYPE_GEV)
			return devices[i];
	return NULL;
}

static int read_width(void *device)
{
	int64_t by_name = 0;
	int64_t by_node = 0;
	void *node;

	if (!ovra_IDevice_GetIntegerNodeValue(device, "Width", &by_name))
		return fail("reading Width by name");
	node = ovra_IDevice_GetNode(device, "Width");
	if (node == NULL || !ovra_INode_GetIntegerNodeValue(node, &by_node))
		return fail("reading Width through its node");
	printf("Width: %lld (by name), %lld (node %s)\n", (long long)by_name, (long long)by_node,
	       ovra_INode_GetName(node, false));
	if (by_name != by_node)
		return fail("comparing the two Width values");
	return 1;
}

/* An algorithm of the image-processing API with its parameter set. */
struct step {
	void *algorithm;
	void *params;
};

static int make_step(void *proc, const char *name, struct step *step)
{
	step->params = NULL;
	step->algorithm = ovra_IImageProcAPI_GetAlgorithmByName(proc, name);
	if (step->algorithm == NULL)
		return 0;
	return ovra_IAlgorithm_CreateParams(step->algorithm, &step->params);
}

static void free_step(struct step *step)
{
	if (step->algorithm != NULL && step->params != NULL)
		ovra_IAlgorithm_DestroyParams(step->algorithm, step->params);
	step->params = NULL;
}

/* Copies the received image (it goes back to the queue afterwards), turns
 * the copy into colour and saves that. */
static int convert_and_save(void *proc, void *image, const char *path)
{
	struct step copy = {NULL, NULL}, demosaic = {NULL, NULL}, save = {NULL, NULL};
	void *input = NULL, *copied = NULL, *colour = NULL, *tree = NULL;
	uint32_t width = 0, height = 0, type = 0;
	int ok = 0;

	ovra_IImageInfo_GetImageBitmapHandle(image, &input);
	ovra_IImageProcAPI_CreateBitmap(proc, &copied);
	ovra_IImageProcAPI_CreateBitmap(proc, &colour);
	if (input == NULL || copied == NULL || colour == NULL) {
		fail("creating the bitmaps");
		goto out;
	}
	if (!make_step(proc, "CopyImageBitmap", &copy) ||
	    !make_step(proc, "DemosaicBilinear", &demosaic) ||
	    !make_step(proc, "FileSave", &save)) {
		fail("finding the algorithms");
		goto out;
	}
	if (!ovra_IImageProcAPI_ExecuteAlgorithm(proc, copy.algorithm, input, copied, copy.params,
						 NULL)) {
		fail("CopyImageBitmap");
		goto out;
	}
	ovra_IImageBitmap_GetSize(copied, &width, &height);
	ovra_IImageBitmap_GetPixelType(copied, &type);
	printf("copied %ux%u, pixel type 0x%08x\n", width, height, type);
	if (type == PIXEL_MONO8) {
		/* A mono sensor gives no mosaic: relabel the copy as BayerRG8 so
		 * the demosaic has something to work on. The size in bytes stays
		 * the same, so Resize keeps the pixels. */
		uint32_t padding_x = 0, padding_y = 0;

		ovra_IImageBitmap_GetPadding(copied, &padding_x, &padding_y);
		if (!ovra_IImageBitmap_Resize(copied, PIXEL_BAYER_RG8, width, height, padding_x,
					      padding_y)) {
			fail("relabelling the copy as BayerRG8");
			goto out;
		}
	}
	if (!ovra_IImageProcAPI_ExecuteAlgorithm(proc, demosaic.algorithm, copied, colour,
						 demosaic.params, NULL)) {
		fail("DemosaicBilinear");
		goto out;
	}
	ovra_IParams_GetINodeTreeHandle(save.params, &tree);
	if (tree == NULL || !ovra_INodeTree_SetStringNodeValue(tree, "FilePath", path)) {
		fail("setting FilePath");
		goto out;
	}
	if (!ovra_IImageProcAPI_ExecuteAlgorithm(proc, save.algorithm, colour, NULL, save.params,
						 NULL)) {
		fail("FileSave");
		goto out;
	}
	printf("saved %s\n", path);
	ok = 1;
out:
	free_step(&copy);
	free_step(&demosaic);
	free_step(&save);
	if (copied != NULL)
		ovra_IImageProcAPI_DestroyBitmap(proc, copied);
	if (colour != NULL)
		ovra_IImageProcAPI_DestroyBitmap(proc, colour);
	return ok;
}

static int acquire(void *device, void *proc, const char *path, long packet_size)
{
	int frames = 0;
	int saved = 0;

	if (packet_size > 0 &&
	    !ovra_IDevice_SetIntegerNodeValue(device, "GevSCPSPacketSize", packet_size))
		return fail("setting GevSCPSPacketSize");

	/* A Bayer format when the sensor has one, so that the demosaic gets a
	 * real mosaic; a mono sensor keeps its format. */
	if (!ovra_IDevice_SetStringNodeValue(device, "PixelFormat", "BayerRG8"))
		printf("no BayerRG8 on this camera; staying with its pixel format\n");
	if (!ovra_IDevice_CommandNodeExecute(device, "AcquisitionStart"))
		return fail("AcquisitionStart");
	while (frames < FRAME_COUNT) {
		void *image = NULL;
		uint32_t id;

		if (!ovra_IDevice_WaitForImage(device, FRAME_TIMEOUT_S)) {
			fail("waiting for a frame");
			break;
		}
		if (!ovra_IDevice_GetImageInfo(device, &image) || image == NULL) {
			fail("taking a frame");
			break;
		}
		id = ovra_IImageInfo_GetImageID(image);
		frames++;
		printf("frame %d: id %u, %u bytes, %u packets missing\n", frames, id,
		       ovra_IImageInfo_GetRawDataSize(image),
		       ovra_IImageInfo_GetMissingPackets(image));
		if (!saved && frames == FRAME_COUNT / 2)
			saved = convert_and_save(proc, image, path);
		ovra_IDevice_PopImage(device, image);
	}
	ovra_IDevice_CommandNodeExecute(device, "AcquisitionStop");
	if (frames < FRAME_COUNT)
		return 0;
	return saved;
}

int main(int argc, char **argv)
{
	const char *path = argc > 1 ? argv[1] : "acquire.png";
	const char *serial = argc > 2 && strcmp(argv[2], "-") != 0 ? argv[2] : NULL;
	long packet_size = argc > 3 ? strtol(argv[3], NULL, 10) : 0;
	void *api, *proc, *device;
	int ok = 0;

	/* Library events arrive on other threads: keep the lines whole. */
	setvbuf(stdout, NULL, _IOLBF, 0);

	ovra_InitCameraAPI();
	ovra_InitImageProcAPI();
	api = ovra_GetCameraAPI();
	proc = ovra_GetImageProcAPI();
	if (api == NULL || proc == NULL) {
		fail("starting the library");
		goto out;
	}
	printf("Opticore %s\n", ovra_ICameraAPI_GetAPIVersion(api));
	ovra_ICameraAPI_SetHeartbeatTime(api, 3.0);
	ovra_ICameraAPI_RegisterCallback(api, on_event);

	device = find_camera(api, serial);
	if (device == NULL) {
		fail("finding the camera");
		goto unregister;
	}
	printf("camera: %s %s, serial %s\n", ovra_IDevice_GetManufacturerName(device),
	       ovra_IDevice_GetModelName(device), ovra_IDevice_GetSerialNumber(device));

	ovra_IDevice_SetImageBufferFrameCount(device, ovra_ICameraAPI_GetFrameBufferCount(api));
	if (!ovra_IDevice_Connect(device) || !ovra_IDevice_IsConnected(device)) {
		fprintf(stderr, "acquire: connecting failed (error %u)\n",
			(unsigned)ovra_ICameraAPI_GetLastError(api, true));
		goto unregister;
	}
	ok = read_width(device) && acquire(device, proc, path, packet_size);
	ovra_IDevice_Disconnect(device);

unregister:
	ovra_ICameraAPI_UnregisterCallback(api, on_event);
out:
	ovra_ExitImageProcAPI();
	ovra_ExitCameraAPI();
	return ok ? EXIT_SUCCESS : EXIT_FAILURE;
}

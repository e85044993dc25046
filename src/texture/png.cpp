// PNG decoding and encoding over libpng. libpng reports errors by a long jump: each routine
// that sets the jump point holds no object with a destructor, every buffer it allocates is
// reached through a record that its caller frees, and nothing above it runs until the
// library's structures are destroyed.
#include "texture/png.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

#include "platform/console.h"
#include "platform/memory.h"
#include "texture/image.h"
#include "texture/texture.h"

namespace {

constexpr int kSignatureBytes = 8;
// Deflate never expands its input more than 1032 times: a file too small to hold the rows
// its header announces is refused before the pixels are allocated.
constexpr uint64_t kDeflateMaxRatio = 1032;

struct DecodeJob {
  const uint8_t* data;
  size_t size;
  size_t position;
  uint8_t* pixels;
  png_bytep* rows;
  int width;
  int height;
};

void ReadFromJob(png_structp png, png_bytep out, size_t count) {
  DecodeJob* job = (DecodeJob*)png_get_io_ptr(png);
  if (count > job->size - job->position) png_error(png, "read past the end of the data");
  memcpy(out, job->data + job->position, count);
  job->position += count;
}

[[noreturn]] void JumpOnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void IgnoreWarning(png_structp, png_const_charp) {}

// Every colour type and depth becomes 8-bit RGBA: palettes, low-bit grey and a transparency
// chunk are expanded, 16-bit samples scaled, grey copied into the three colours, and an
// opaque alpha added where none exists.
void SetRgbaTransforms(png_structp png, png_infop info) {
  const int type = png_get_color_type(png, info);
  const bool hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  png_set_expand(png);
  if (png_get_bit_depth(png, info) == 16) png_set_scale_16(png);
  if (!(type & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
  if (!(type & PNG_COLOR_MASK_ALPHA) && !hasTrns) png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
}

bool Decode(DecodeJob* job) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, job, JumpOnError, IgnoreWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, job, ReadFromJob);
  png_set_sig_bytes(png, kSignatureBytes);
  png_read_info(png, info);
  const uint64_t width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  const uint64_t sourceRow = png_get_rowbytes(png, info) + 1;  // with the filter byte
  if (!Image_SizeAllowed(width, height) || height * sourceRow > kDeflateMaxRatio * job->size)
    png_error(png, "image too large for its data");
  SetRgbaTransforms(png, info);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != width * 4) png_error(png, "unexpected row size");
  job->pixels = (uint8_t*)MemoryManager::Alloc(width * height * 4, "Files/Graphics/PNG", __LINE__, false);
  job->rows = (png_bytep*)MemoryManager::Alloc(height * sizeof(png_bytep), "Files/Graphics/PNG", __LINE__, false);
  for (uint64_t y = 0; y < height; ++y) job->rows[y] = job->pixels + y * width * 4;
  png_read_image(png, job->rows);
  png_destroy_read_struct(&png, &info, nullptr);
  job->width = (int)width;
  job->height = (int)height;
  return true;
}

// One halving for each factor two of the scale, while the image can still be halved.
void HalveByScale(uint32_t* pixels, int* width, int* height, int32_t scale) {
  while (scale > 1 && *width > 1 && *height > 1) {
    Image_Downsample(*width / 2, *height / 2, pixels, *width, *height, pixels);
    *width /= 2;
    *height /= 2;
    if (scale <= 3) break;
    scale /= 2;
  }
}

}  // namespace

uint8_t* PNG_DecodeRGBA(const void* data, int size, int* outWidth, int* outHeight, bool allowHalving) {
  if (outWidth) *outWidth = -1;
  if (outHeight) *outHeight = -1;
  if (!data || size < kSignatureBytes || png_sig_cmp((png_const_bytep)data, 0, kSignatureBytes) != 0) {
    g_pReleaseConsole->Output("Not a PNG\n");
    g_pReleaseConsole->Output("ReadPNG :: a PNG error occured\n");
    return nullptr;
  }
  DecodeJob job = {(const uint8_t*)data, (size_t)size, kSignatureBytes, nullptr, nullptr, 0, 0};
  const bool decoded = Decode(&job);
  MemoryManager::Free(job.rows);
  if (!decoded) {
    MemoryManager::Free(job.pixels);
    g_pReleaseConsole->Output("ReadPNG :: a PNG error occured\n");
    return nullptr;
  }
  if (allowHalving) HalveByScale((uint32_t*)job.pixels, &job.width, &job.height, Texture_GetGlobalScale());
  if (outWidth) *outWidth = job.width;
  if (outHeight) *outHeight = job.height;
  return job.pixels;
}

void PNG_FreeDecoded(uint8_t* pixels) { MemoryManager::Free(pixels); }

bool PNG_ReadSize(const void* data, int size, int* outWidth, int* outHeight) {
  constexpr int kIhdrEnd = kSignatureBytes + 8 + 8;  // chunk length and type, then width and height
  const uint8_t* p = (const uint8_t*)data;
  if (!p || size < kIhdrEnd || png_sig_cmp((png_const_bytep)p, 0, kSignatureBytes) != 0 ||
      memcmp(p + kSignatureBytes + 4, "IHDR", 4) != 0)
    return false;
  auto be32 = [](const uint8_t* q) { return (uint32_t)q[0] << 24 | (uint32_t)q[1] << 16 | (uint32_t)q[2] << 8 | q[3]; };
  const uint32_t w = be32(p + kSignatureBytes + 8), h = be32(p + kSignatureBytes + 12);
  if (w == 0 || h == 0 || w > INT32_MAX || h > INT32_MAX) return false;
  *outWidth = (int)w;
  *outHeight = (int)h;
  return true;
}

namespace {

struct EncodeJob {
  uint8_t* out;
  uint64_t size;
  uint64_t capacity;
  png_bytep* rows;
};

void WriteToJob(png_structp png, png_bytep bytes, size_t count) {
  EncodeJob* job = (EncodeJob*)png_get_io_ptr(png);
  if (job->size + count > job->capacity) {
    uint64_t capacity = job->capacity ? job->capacity : 4096;
    while (capacity < job->size + count) capacity *= 2;
    if (capacity > INT32_MAX) png_error(png, "image too large");
    job->out = (uint8_t*)MemoryManager::Realloc(job->out, capacity, "Files/Graphics/PNG", __LINE__);
    job->capacity = capacity;
  }
  memcpy(job->out + job->size, bytes, count);
  job->size += count;
}

void FlushNothing(png_structp) {}

// Each stage names itself in the log line of its failure.
bool Encode(EncodeJob* job, const uint8_t* pixels, int width, int height) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, JumpOnError, IgnoreWarning);
  if (!png) {
    g_pReleaseConsole->Output("[write_png_file] png_create_write_struct failed\n");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    g_pReleaseConsole->Output("[write_png_file] png_create_info_struct failed\n");
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  const char* volatile stage = "[write_png_file] Error during init_io\n";
  if (setjmp(png_jmpbuf(png))) {
    g_pReleaseConsole->Output("%s", stage);
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, job, WriteToJob, FlushNothing);
  stage = "[write_png_file] Error during writing header\n";
  png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  stage = "[write_png_file] Error during writing bytes";
  job->rows = (png_bytep*)MemoryManager::Alloc((uint64_t)height * sizeof(png_bytep), "Files/Graphics/PNG", __LINE__, false);
  for (int y = 0; y < height; ++y) job->rows[y] = (png_bytep)pixels + (uint64_t)y * width * 4;
  png_write_image(png, job->rows);
  stage = "[write_png_file] Error during end of write";
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

uint8_t* PNG_EncodeRGBA(const uint8_t* pixels, int width, int height, int* outSize) {
  *outSize = 0;
  if (!pixels || width <= 0 || height <= 0) return nullptr;
  EncodeJob job = {nullptr, 0, 0, nullptr};
  const bool encoded = Encode(&job, pixels, width, height);
  MemoryManager::Free(job.rows);
  if (!encoded) {
    MemoryManager::Free(job.out);
    return nullptr;
  }
  *outSize = (int)job.size;
  return job.out;
}

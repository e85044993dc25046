// JPEG decoding over libjpeg. The library's fatal errors long-jump back to Decode, which holds
// no object with a destructor; the decompressor is destroyed and the buffers freed before
// the runtime error is raised, so the error never unwinds through a library frame.
#include "texture/jpeg.h"

#include <cstddef>
#include <cstdio>  // jpeglib.h needs FILE
#include <csetjmp>

#include <jpeglib.h>
#include <jerror.h>

#include "platform/memory.h"
#include "texture/image.h"
#include "vm/error.h"

namespace {

const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

struct ErrorExit {
  jpeg_error_mgr manager;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  bool ranOut;  // the source has supplied its end-of-image marker
};

struct DecodeJob {
  jpeg_decompress_struct info;
  ErrorExit error;
  jpeg_source_mgr source;
  const uint8_t* data;
  size_t size;
  uint8_t* row;
  uint8_t* pixels;
  int width;
  int height;
};

[[noreturn]] void JumpOnError(j_common_ptr info) {
  ErrorExit* error = (ErrorExit*)info->err;
  (*info->err->format_message)(info, error->message);
  longjmp(error->jump, 1);
}

// Warnings (corrupt but decodable data) are counted, not printed. The decoder warns that it
// hit a marker when a scan needs more bits than precede it: after the source ran out, that
// means the file was cut short.
void OnMessage(j_common_ptr info, int level) {
  ErrorExit* error = (ErrorExit*)info->err;
  if (level >= 0) return;
  ++error->manager.num_warnings;
  if (error->ranOut && error->manager.msg_code == JWRN_HIT_MARKER) {
    error->manager.msg_code = JWRN_JPEG_EOF;
    (*error->manager.error_exit)(info);
  }
}

void NothingToDo(j_decompress_ptr) {}

// Past the end of the data the source supplies end-of-image markers. Running out in the
// headers is a fault; in a scan, only if the scan needed more data (see OnMessage), so that
// a file lacking just its closing marker is whole.
boolean SupplyEndOfImage(j_decompress_ptr info) {
  if (info->output_height == 0) ERREXIT(info, JWRN_JPEG_EOF);
  ((ErrorExit*)info->err)->ranOut = true;
  info->src->next_input_byte = kEndOfImage;
  info->src->bytes_in_buffer = sizeof kEndOfImage;
  return TRUE;
}

// Skipping past the end leaves only the end-of-image marker to read.
void SkipInput(j_decompress_ptr info, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* source = info->src;
  if ((size_t)count > source->bytes_in_buffer) {
    SupplyEndOfImage(info);
    return;
  }
  source->next_input_byte += count;
  source->bytes_in_buffer -= (size_t)count;
}

void ConvertRow(const uint8_t* in, uint8_t* out, int width, int components) {
  for (int x = 0; x < width; ++x, out += 4) {
    switch (components) {
      case 1:
        out[0] = out[1] = out[2] = in[x];
        out[3] = 0xFF;
        break;
      case 3:
        out[0] = in[3 * x];
        out[1] = in[3 * x + 1];
        out[2] = in[3 * x + 2];
        out[3] = 0xFF;
        break;
      case 4:
        for (int c = 0; c < 4; ++c) out[c] = in[4 * x + c];
        break;
      default:
        break;
    }
  }
}

// False with the library's message in job->error, or with an empty message when the image
// is over the size limit.
bool Decode(DecodeJob* job) {
  job->info.err = jpeg_std_error(&job->error.manager);
  job->error.manager.error_exit = JumpOnError;
  job->error.manager.emit_message = OnMessage;
  if (setjmp(job->error.jump)) {
    jpeg_destroy_decompress(&job->info);
    return false;
  }
  jpeg_create_decompress(&job->info);
  job->source.next_input_byte = job->data;
  job->source.bytes_in_buffer = job->size;
  job->source.init_source = NothingToDo;
  job->source.fill_input_buffer = SupplyEndOfImage;
  job->source.skip_input_data = SkipInput;
  job->source.resync_to_restart = jpeg_resync_to_restart;
  job->source.term_source = NothingToDo;
  job->info.src = &job->source;
  while (jpeg_read_header(&job->info, FALSE) == JPEG_HEADER_TABLES_ONLY) {
  }
  if (!Image_SizeAllowed(job->info.image_width, job->info.image_height)) {
    jpeg_destroy_decompress(&job->info);
    return false;
  }
  jpeg_start_decompress(&job->info);
  const int width = (int)job->info.output_width, height = (int)job->info.output_height;
  const int components = job->info.output_components;
  job->row = (uint8_t*)MemoryManager::Alloc((uint64_t)width * components, "Graphics_API/JPEG_Main", __LINE__, false);
  job->pixels = (uint8_t*)MemoryManager::Alloc((uint64_t)width * height * 4, "Graphics_API/JPEG_Main", __LINE__, true);
  while (job->info.output_scanline < (JDIMENSION)height) {
    uint8_t* out = job->pixels + (uint64_t)job->info.output_scanline * width * 4;
    JSAMPROW rows[1] = {job->row};
    if (jpeg_read_scanlines(&job->info, rows, 1) != 1) ERREXIT(&job->info, JWRN_JPEG_EOF);
    ConvertRow(job->row, out, width, components);
  }
  jpeg_finish_decompress(&job->info);
  jpeg_destroy_decompress(&job->info);
  job->width = width;
  job->height = height;
  return true;
}

}  // namespace

uint8_t* JPEG_Decode(const void* data, int size, int* outWidth, int* outHeight) {
  if (!data || size <= 0) return nullptr;
  DecodeJob job = {};
  job.data = (const uint8_t*)data;
  job.size = (size_t)size;
  const bool decoded = Decode(&job);
  MemoryManager::Free(job.row);
  if (!decoded) {
    MemoryManager::Free(job.pixels);
    if (job.error.message[0]) VM_ErrorText(job.error.message);
    return nullptr;
  }
  if (outWidth) *outWidth = job.width;
  if (outHeight) *outHeight = job.height;
  return job.pixels;
}

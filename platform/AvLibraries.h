// The FFmpeg libraries (libavutil, libavcodec, libavformat, libswscale, libswresample), opened on first
// use instead of at program start. Linked directly they bring in some 120 shared
// libraries (every codec's own), which each run of the program, the tools and every test
// process paid for at start-up, decoding pictures or not.
//
// Av() opens them once (thread-safe) and answers the table of the functions this program
// calls, each with the type its header gives it; a caller writes plat::Av().avcodec_open2(...)
// where it would call avcodec_open2(...). A library or function that cannot be found (a
// broken installation) throws std::runtime_error naming it.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/dv_profile.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
#include <libavutil/frame.h>
#include <libavutil/md5.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

// The functions of libavutil and libavcodec alone that the DV codecs call: one line each.
#define ORVIX_AV_CODEC_FUNCTIONS(X) \
  X(av_buffer_create) \
  X(av_buffer_get_ref_count) \
  X(av_buffer_is_writable) \
  X(av_dv_frame_profile) \
  X(av_frame_alloc) \
  X(av_frame_free) \
  X(av_frame_get_buffer) \
  X(av_frame_make_writable) \
  X(av_frame_unref) \
  X(av_new_packet) \
  X(av_packet_alloc) \
  X(av_packet_free) \
  X(av_packet_unref) \
  X(avcodec_alloc_context3) \
  X(avcodec_find_decoder) \
  X(avcodec_find_encoder) \
  X(avcodec_flush_buffers) \
  X(avcodec_free_context) \
  X(avcodec_open2) \
  X(avcodec_receive_frame) \
  X(avcodec_receive_packet) \
  X(avcodec_send_frame) \
  X(avcodec_send_packet)

// Every other libav function the program calls: one line each.
#define ORVIX_AV_FUNCTIONS(X) \
  X(av_channel_layout_default) \
  X(av_codec_is_encoder) \
  X(av_codec_iterate) \
  X(av_dict_free) \
  X(av_dict_set) \
  X(avcodec_find_encoder_by_name) \
  X(avcodec_parameters_copy) \
  X(avcodec_parameters_from_context) \
  X(avformat_query_codec) \
  X(avio_seek) \
  X(avio_size) \
  X(av_find_best_stream) \
  X(av_find_input_format) \
  X(av_frame_clone) \
  X(av_free) \
  X(av_freep) \
  X(av_get_packed_sample_fmt) \
  X(av_guess_format) \
  X(av_interleaved_write_frame) \
  X(av_log_set_level) \
  X(av_malloc) \
  X(av_mallocz) \
  X(av_md5_sum) \
  X(av_opt_set) \
  X(av_opt_set_int) \
  X(av_packet_rescale_ts) \
  X(av_parser_close) \
  X(av_parser_init) \
  X(av_parser_parse2) \
  X(av_read_frame) \
  X(av_sample_fmt_is_planar) \
  X(av_strerror) \
  X(av_write_trailer) \
  X(avcodec_get_name) \
  X(avcodec_parameters_to_context) \
  X(avformat_alloc_context) \
  X(avformat_alloc_output_context2) \
  X(avformat_close_input) \
  X(avformat_find_stream_info) \
  X(avformat_free_context) \
  X(avformat_new_stream) \
  X(avformat_open_input) \
  X(avformat_write_header) \
  X(avio_alloc_context) \
  X(avio_closep) \
  X(avio_context_free) \
  X(avio_open) \
  X(sws_alloc_context) \
  X(sws_init_context) \
  X(sws_scale_frame) \
  X(sws_freeContext) \
  X(sws_getCachedContext) \
  X(sws_getContext) \
  X(sws_scale) \
  X(av_dict_get) \
  X(av_get_pix_fmt_name) \
  X(av_get_sample_fmt_name) \
  X(av_log_format_line2) \
  X(av_log_set_callback) \
  X(av_seek_frame) \
  X(avformat_index_get_entries_count) \
  X(avformat_index_get_entry) \
  X(sws_getCoefficients) \
  X(sws_setColorspaceDetails) \
  X(swr_alloc_set_opts2) \
  X(swr_convert) \
  X(swr_free) \
  X(swr_init)

namespace plat {

#define ORVIX_AV_MEMBER(name) decltype(&::name) name = nullptr;
struct AvCodecFunctions {
  ORVIX_AV_CODEC_FUNCTIONS(ORVIX_AV_MEMBER)
};

struct AvFunctions : AvCodecFunctions {
  ORVIX_AV_FUNCTIONS(ORVIX_AV_MEMBER)
};
#undef ORVIX_AV_MEMBER

/// The libav functions, the libraries opened on the first call.
const AvFunctions& Av();
/// The functions of libavutil and libavcodec alone, only those two opened on the first
/// call: a program that only decodes or encodes DV does not load libavformat and the
/// libraries it brings (a third of the time of opening them all).
const AvCodecFunctions& AvCodec();

}  // namespace plat

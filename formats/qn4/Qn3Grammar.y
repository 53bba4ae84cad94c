/* The grammar of QN3 edit lists, as the QN3 reader accepts it. LALR(1); the first
   error ends the parse with QN3_ErrorStruct (message and line). */
%define api.pure full
%define api.prefix {qn3_yy}
%define api.token.prefix {T_}
%define api.value.type {Qn4Token}
%define parse.error custom
%param {Qn3Parse& p}

%code requires {
#include "formats/qn4/Qn3Parse.h"
}

%code top {
#include <cstring>
#include <string>
}

%code {
#include "base/Log.h"
#include "formats/qn4/QN3BisonReader.h"

int qn3_scan(Qn4Token* lval, void* scanner);

namespace {

int qn3_yylex(Qn4Token* lval, Qn3Parse& p) { return qn3_scan(lval, p.scanner); }
void qn3_yyerror(Qn3Parse& p, const char* message) {
  if (std::strcmp(message, "memory exhausted") == 0) p.Fail("parser stack overflow");
  p.Fail(message);
}

QN3BisonReader& R(Qn3Parse& p) { return *p.reader; }

/* A name or text field: at most kQn4FieldLength characters. */
std::string Field(const char* text, size_t length = kQn4FieldLength) {
  const size_t n = ::strnlen(text, length);
  return std::string(text, n);
}

int Count(double value) { return value > -2147483648.0 && value < 2147483647.0 ? int(value) : 0; }

}  // namespace

#define YYINITDEPTH 200
#define YYMAXDEPTH 10000
#define YYSTACK_ALLOC(bytes) p.StackAlloc(bytes)
#define YYSTACK_ALLOC_MAXIMUM (size_t(1) << 24)
}

%token K_PROJECT K_SAMPLERATE K_FRAMERATE K_REVISION K_DAY K_FILE K_TYPE
%token K_KWL K_OMF K_WAV K_WVF K_SD2 K_AIFF K_DATE K_FID K_BLOCKSIZE K_SPACEBASE
%token K_WAVE K_CHANNEL K_TRACKPAN K_TRACKLEVEL K_STREAM K_STREAM_A K_STREAM_B K_EDIT K_MARK
%token K_COOKIE K_LASTMOD K_SIZE K_NAME K_SEGMENTS K_BIRTHDAY K_OFFSET K_EXTWAVE K_FORMAT
%token K_START K_STOP K_HOOK K_SYNC K_LEVEL K_PAN K_RIGHTWAVE K_LAYER K_EQ K_EQLEVEL
%token K_FADEIN K_FADEOUT K_SPAN K_XLEVEL K_XRATIO K_BAND K_FREQ K_GAIN K_Q K_LOCATION K_FLAGS
%token K_FR29DF K_FR29ND K_FR30DF K_FR30ND
%token K_WF16LS K_WF16LM K_WF16BM K_WF20BM K_WF24BM
%token K_LOWSHELF K_HIGHSHELF K_BELL
%token K_TOTALTRACKS K_TOTALFILES K_TOTALWAVES K_TOTALEDITS K_TOTALMARKS
%token K_DATE_VALUE K_TIME_VALUE K_QN3_FILE
%token number string
%token '[' ']'

%start all

%%

all: Init_File Revision project ;

Init_File: %empty { p.line = 1; } ;

Revision: K_REVISION '=' number { R(p).SetRevision($3.number); } ;

project: K_PROJECT string { R(p).SetProjectName(Field($2.text).c_str()); } '{' project_field_list '}' ;

project_field_list
  : %empty
  | project_field_list project_field
  | project_field_list project_array_elem
  ;

project_field
  : K_SAMPLERATE '=' number { R(p).SetSampleRate(Count($3.number)); }
  | K_FRAMERATE '=' framerate
  | K_DAY '=' number { LogMessage("Day = %f\n", $3.number); }
  ;

framerate
  : K_FR29DF { R(p).SetFrameRate(3); }
  | K_FR29ND { R(p).SetFrameRate(4); }
  | K_FR30DF { R(p).SetFrameRate(5); }
  | K_FR30ND { R(p).SetFrameRate(6); }
  | number { R(p).SetFrameRateNumber($1.number); }
  ;

project_array_elem
  : K_FILE number { p.file = Qn4FileRecord(); p.fileType = 0; p.file.index = $2.number; } file
  | K_WAVE number { p.wave = Qn3WaveRecord(); p.wave.index = $2.number; } wave
  | K_CHANNEL number { p.track = Qn3TrackRecord(); p.track.index = $2.number; } track
  | K_MARK number { p.mark = Qn3MarkRecord(); p.mark.index = $2.number; } mark
  | K_TOTALTRACKS '=' number { LogMessage("\nTotal Tracks = %d\n", Count($3.number)); }
  | K_TOTALFILES '=' number { LogMessage("\nTotal Files = %d\n", Count($3.number)); }
  | K_TOTALWAVES '=' number { LogMessage("\nTotal Waves = %d\n", Count($3.number)); }
  | K_TOTALEDITS '=' number { LogMessage("\nTotal Edits = %d\n", Count($3.number)); }
  | K_TOTALMARKS '=' number { LogMessage("\nTotal Marks = %d\n", Count($3.number)); }
  ;

/* Files ------------------------------------------------------------------------------ */
file: '{' file_field_list '}' { R(p).AddFile(p.file); } ;
file_field_list: %empty | file_field_list file_field ;
file_field
  : K_NAME '=' string { p.file.fileName = Field($3.text); }
  | K_TYPE '=' file_type { p.fileType = int32_t($3.number); }
  | K_DATE '=' K_DATE_VALUE K_TIME_VALUE { LogMessage("Some stupid date and time\n"); }
  | K_FID '=' number { LogMessage("A stupid hex id that is not bison friendly %f\n", $3.number); }
  | K_BLOCKSIZE '=' number { LogMessage("block size = %f\n", $3.number); }
  | K_SPACEBASE '=' number { LogMessage("spacebase = %f\n", $3.number); }
  ;
file_type
  : K_KWL { $$.number = 0; }
  | K_OMF { $$.number = 1; }
  | K_WAV { $$.number = 2; }
  | K_WVF { $$.number = 3; }
  | K_SD2 { $$.number = 4; }
  | K_AIFF { $$.number = 5; }
  ;

/* Waves ------------------------------------------------------------------------------ */
wave: '{' wave_field_list '}' { R(p).AddWave(p.wave); } ;
wave_field_list: %empty | wave_field_list wave_field ;
wave_field
  : K_FILE '=' number { p.wave.file = $3.number; }
  | K_SAMPLERATE '=' number { p.wave.sampleRate = double(Count($3.number)); }
  | K_BIRTHDAY '=' number { p.wave.birthday = $3.number; }
  | K_SIZE '=' number { p.wave.size = $3.number; }
  | K_OFFSET '=' number { p.wave.offset = $3.number; }
  | K_EXTWAVE '=' number { }
  | K_FORMAT '=' string { p.wave.format = Field($3.text); }
  | K_SEGMENTS '{' wave_segments '}'
  ;
wave_segments: %empty | wave_segments wave_array_elem ;
wave_array_elem: number ',' number {
      if (p.wave.segments.size() < size_t(kQn4MaxSegments)) p.wave.segments.push_back(Qn4Segment{$1.number, $3.number});
    }
  ;

/* Tracks and edits ------------------------------------------------------------------- */
track: '{' Track_Props { R(p).AddTrack(p.track); } track_Stream_list '}' ;
Track_Props: %empty | Track_Props track_field ;
track_field
  : K_NAME '=' string { p.track.name = Field($3.text); }
  | K_TRACKPAN '=' number { p.track.pan = $3.number; }
  | K_TRACKLEVEL '=' number { p.track.level = $3.number; }
  ;
track_Stream_list: trackStream | track_Stream_list trackStream ;
trackStream
  : K_STREAM K_STREAM_A { LogMessage("Doing Stream A\n"); } '{' track_field_list '}'
  | K_STREAM K_STREAM_B { LogMessage("Doing Stream B\n"); } '{' track_field_list '}'
  ;
track_field_list: %empty | track_field_list track_array_elem ;
track_array_elem: K_EDIT number { p.edit = Qn3EditRecord(); p.edit.index = $2.number; p.edit.rightWave = -1; } edit {
      R(p).AddEdit(p.edit);
    }
  ;

edit: '{' edit_field_list '}' ;
edit_field_list: %empty | edit_field_list edit_field ;
edit_field
  : K_NAME '=' string { p.edit.name = Field($3.text); }
  | K_START '=' number { p.edit.start = $3.number; }
  | K_STOP '=' number { p.edit.stop = $3.number; }
  | K_HOOK '=' number { p.edit.hook = $3.number; }
  | K_SYNC '=' number { p.edit.sync = $3.number; }
  | K_LEVEL '=' number { p.edit.level = $3.number; }
  | K_PAN '=' number { p.edit.pan = $3.number; }
  | K_WAVE '=' number { p.edit.wave = $3.number; }
  | K_RIGHTWAVE '=' number { p.edit.rightWave = $3.number; }
  | K_LAYER '=' number { p.edit.layer = $3.number; }
  | K_EQ { p.eq = Qn3Eq(); p.band = Qn3Band(); } eq { p.edit.eq = p.eq; }
  | K_FADEIN { p.fade = Qn4Fade(); } fade { p.edit.fadeIn = p.fade; }
  | K_FADEOUT { p.fade = Qn4Fade(); } fade { p.edit.fadeOut = p.fade; }
  ;

fade: '{' fade_field_list '}' ;
fade_field_list: %empty | fade_field_list fade_field ;
fade_field
  : K_SPAN '=' number ',' number { p.fade.start = $3.number; p.fade.stop = $5.number; }
  | K_XLEVEL '=' number { p.fade.level = $3.number; }
  | K_XRATIO '=' number { p.fade.ratio = $3.number; }
  ;

/* Equalisers ------------------------------------------------------------------------- */
eq: '{' eq_field_list '}' ;
eq_field_list: %empty | eq_field_list eq_field | eq_field_list eq_array_elem ;
eq_field: K_EQLEVEL '=' number { p.eq.enabled = true; p.eq.level = $3.number; p.band = Qn3Band(); } ;
eq_array_elem: K_BAND number band {
      const double n = $2.number;
      if (n == 1 || n == 2 || n == 3 || n == 4) {
        Qn3Band& to = p.eq.band[int(n) - 1];
        to.frequency = p.band.frequency;
        to.gain = p.band.gain;
        to.q = p.band.q;
        to.type = p.band.type;
        to.active = true;
      }
      p.band = Qn3Band();
    }
  ;
band: '{' band_field_list '}' ;
band_field_list: %empty | band_field_list band_field ;
band_field
  : K_FREQ '=' number { p.band.frequency = $3.number; }
  | K_GAIN '=' number { p.band.gain = $3.number; }
  | K_TYPE '=' band_type { p.band.type = $3.number; }
  | K_Q '=' number { p.band.q = $3.number; }
  ;
band_type
  : K_BELL { $$.number = 0; }
  | K_LOWSHELF { $$.number = 1; }
  | K_HIGHSHELF { $$.number = 2; }
  ;

/* Marks ------------------------------------------------------------------------------ */
mark: '{' mark_field_list '}' { R(p).AddMark(p.mark); } ;
mark_field_list: %empty | mark_field_list mark_field ;
mark_field
  : K_NAME '=' string { p.mark.name = Field($3.text); }
  | K_LOCATION '=' number { p.mark.location = $3.number; }
  | K_FLAGS '=' number { p.mark.flags = $3.number; }
  ;

%%

static int yyreport_syntax_error(const yypcontext_t* context, Qn3Parse& p) {
  enum { kMost = 4 };
  yysymbol_kind_t expected[kMost];
  const int n = yypcontext_expected_tokens(context, expected, kMost);
  std::string message = "parse error";
  for (int i = 0; i < n; ++i) {
    message += i == 0 ? ", expecting `" : " or `";
    message += yysymbol_name(expected[i]);
    message += "'";
  }
  p.Fail(message);
}

void Qn3Parse::Parse() {
  if (reader == nullptr) Fail("no reader");
  if (qn3_yyparse(*this) != 0) Fail("parse error");
}

const char* Qn3Parse::TokenName(int token) {
  if (token == 0) return "end of file";
  return yysymbol_name(YYTRANSLATE(token));
}

/* The grammar of QN4 edit lists, as the QN4 reader accepts it. LALR(1); the first
   error ends the parse with QN4_ErrorStruct (message and line). */
%define api.pure full
%define api.prefix {qn4_yy}
%define api.token.prefix {T_}
%define api.value.type {Qn4Token}
%define parse.error custom
%param {Qn4Parse& p}

%code requires {
#include "formats/qn4/Qn4Parse.h"
}

%code top {
#include <cstring>
#include <string>
}

%code {
#include "base/Log.h"
#include "formats/qn4/QN4BisonReader.h"

int qn4_scan(Qn4Token* lval, void* scanner);

namespace {

int qn4_yylex(Qn4Token* lval, Qn4Parse& p) { return qn4_scan(lval, p.scanner); }
void qn4_yyerror(Qn4Parse& p, const char* message) {
  // The grammar's stacks stop at YYMAXDEPTH entries; bison calls that "memory exhausted".
  if (std::strcmp(message, "memory exhausted") == 0) p.Fail("parser stack overflow");
  p.Fail(message);
}

QN4BisonReader& R(Qn4Parse& p) { return *p.reader; }

/* A name or text field: at most kQn4FieldLength characters. */
std::string Field(const char* text, size_t length = kQn4FieldLength) {
  const size_t n = ::strnlen(text, length);
  return std::string(text, n);
}

void AddSegment(std::vector<Qn4Segment>& segments, double start, double length) {
  if (segments.size() < size_t(kQn4MaxSegments)) segments.push_back(Qn4Segment{start, length});
}

}  // namespace

#define YYINITDEPTH 200
#define YYMAXDEPTH 10000
#define YYSTACK_ALLOC(bytes) p.StackAlloc(bytes)
#define YYSTACK_ALLOC_MAXIMUM (size_t(1) << 24)
}

%token K_REVISION K_SAMPLERATE K_FRAMERATE K_TIMEBASELEN K_SITE K_CREATED K_SOURCE K_THIS K_DATE
%token K_FILE K_OBJECT K_WAVE K_TRACK K_MARK K_EDIT K_CLIP K_WAVESEG K_FILESEG K_BAND
%token K_FILENAME K_COOKIE K_LASTMOD K_SIZE
%token K_NAME K_BIRTHDAY K_OFFSET K_FORMAT K_EXTWAVE
%token K_START K_STOP K_HOOK K_SYNC K_LEVEL K_PAN K_RIGHTWAVE K_LAYER K_EQ K_FADEIN K_FADEOUT K_RATIO
%token K_FREQ K_GAIN K_TYPE K_Q
%token K_LOCATION
%token K_SR32000 K_SR44056 K_SR44100 K_SR48000 K_SR96000
%token K_FR2398 K_FR24 K_FR25 K_FR29DF K_FR29ND K_FR30DF K_FR30ND
%token K_WF16LS K_WF16LM K_WF16BM K_WF20BM K_WF24BM K_WF24LM K_WF24LS
%token K_LOWSHELF K_HIGHSHELF K_BELL
%token K_QN4_FILE
%token number string

%start all

%%

all: Init_File project ;

Init_File: %empty { p.line = 1; } ;

project: '{' project_field_list '}' ;

project_field_list
  : %empty
  | project_field_list project_field
  | project_field_list project_array_elem
  ;

project_field
  : K_REVISION '=' number { R(p).SetRevision($3.number); }
  | K_SAMPLERATE '=' Proj_samplerate { R(p).SetSampleRate(int32_t($3.number)); }
  | K_FRAMERATE '=' framerate { R(p).SetFrameRate(int32_t($3.number)); }
  | K_TIMEBASELEN '=' number { R(p).SetTimeBaseLength($3.number); }
  | K_SITE '=' string { LogMessage("Site: %s\n", Field($3.text, 127).c_str()); }
  | K_CREATED '=' string { R(p).SetCreatedBy(Field($3.text, 127).c_str()); }
  | K_SOURCE '=' number { LogMessage("Source = %lf\n", $3.number); }
  | K_THIS '=' number { LogMessage("This = %lf\n", $3.number); }
  | K_DATE '=' string { LogMessage("Date: %s\n", Field($3.text, 127).c_str()); }
  ;

Proj_samplerate: sample_rate ;
Wave_samplerate: sample_rate ;
sample_rate
  : K_SR32000 { $$.number = 32000; }
  | K_SR44056 { $$.number = 44056; }
  | K_SR44100 { $$.number = 44100; }
  | K_SR48000 { $$.number = 48000; }
  | K_SR96000 { $$.number = 96000; }
  ;

framerate
  : K_FR2398 { $$.number = 0; }
  | K_FR24 { $$.number = 1; }
  | K_FR25 { $$.number = 2; }
  | K_FR29DF { $$.number = 3; }
  | K_FR29ND { $$.number = 4; }
  | K_FR30DF { $$.number = 5; }
  | K_FR30ND { $$.number = 6; }
  ;

Wave_format
  : K_WF16LS { $$.number = 0; }
  | K_WF16LM { $$.number = 1; }
  | K_WF16BM { $$.number = 2; }
  | K_WF20BM { $$.number = 3; }
  | K_WF24BM { $$.number = 4; }
  | K_WF24LM { $$.number = 5; }
  | K_WF24LS { $$.number = 6; }
  ;

project_array_elem
  : K_FILE number { p.file = Qn4FileRecord(); p.file.index = $2.number; } '=' file
  | K_OBJECT number { p.object = Qn4ObjectRecord(); p.object.index = $2.number; } '=' object
  | K_WAVE number { p.wave = Qn4WaveRecord(); p.wave.index = $2.number; } '=' wave
  | K_TRACK number { p.track = Qn4TrackRecord(); p.track.index = $2.number; } '=' track
  | K_MARK number { p.mark = Qn4MarkRecord(); p.mark.index = $2.number; } '=' mark
  ;

/* Files ------------------------------------------------------------------------------ */
file: '{' file_field_list '}' { R(p).AddFile(p.file); } ;
file_field_list: %empty | file_field_list file_field ;
file_field
  : K_FILENAME '=' string { p.file.fileName = Field($3.text); }
  | K_COOKIE '=' number { p.file.cookie = $3.number; }
  | K_LASTMOD '=' string { p.file.lastModified = Field($3.text); }
  | K_SIZE '=' number { p.file.size = $3.number; }
  ;

/* Objects (read and dropped) --------------------------------------------------------- */
object: '{' object_field_list '}' {
      if (p.object.segments.size() == 255) LogMessage("Warning - May not of got all segments\n");
    }
  ;
object_field_list: %empty | object_field_list object_field | object_field_list object_array_elem ;
object_field
  : K_NAME '=' string { p.object.name = Field($3.text); }
  | K_FILE '=' number { p.object.file = $3.number; }
  ;
object_array_elem: K_FILESEG number '=' '[' number number ']' { AddSegment(p.object.segments, $5.number, $6.number); } ;

/* Waves ------------------------------------------------------------------------------ */
wave: '{' wave_field_list '}' { R(p).AddWave(p.wave); } ;
wave_field_list: %empty | wave_field_list wave_field | wave_field_list wave_array_elem ;
wave_field
  : K_FILE '=' number { p.wave.file = $3.number; }
  | K_SAMPLERATE '=' Wave_samplerate { p.wave.sampleRate = $3.number; }
  | K_BIRTHDAY '=' number { p.wave.birthday = $3.number; }
  | K_SIZE '=' number { p.wave.size = $3.number; }
  | K_OFFSET '=' number { p.wave.offset = $3.number; }
  | K_EXTWAVE '=' number { }
  | K_FORMAT '=' Wave_format { p.wave.format = int32_t($3.number); }
  ;
wave_array_elem: K_FILESEG number '=' '[' number number ']' { AddSegment(p.wave.segments, $5.number, $6.number); } ;

/* Tracks and edits ------------------------------------------------------------------- */
track: '{' Track_Props { R(p).AddTrack(p.track); } track_field_list '}' ;
Track_Props: %empty | Track_Props track_field ;
track_field: K_NAME '=' string { p.track.name = Field($3.text); } ;
track_field_list: %empty | track_field_list track_array_elem ;
track_array_elem
  : K_EDIT number { p.edit = Qn4EditRecord(); p.edit.index = $2.number; } '=' edit { R(p).AddEdit(p.edit); }
  | K_CLIP number '=' edit
  | K_WAVESEG number { p.edit = Qn4EditRecord(); p.edit.index = $2.number; } '=' edit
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
  | K_EQ '=' eq
  | K_FADEIN { p.fade = Qn4Fade(); } '=' fade { p.edit.fadeIn = p.fade; }
  | K_FADEOUT { p.fade = Qn4Fade(); } '=' fade { p.edit.fadeOut = p.fade; }
  ;

fade: '{' fade_field_list '}' ;
fade_field_list: %empty | fade_field_list fade_field ;
fade_field
  : K_START '=' number { p.fade.start = $3.number; }
  | K_STOP '=' number { p.fade.stop = $3.number; }
  | K_LEVEL '=' number { p.fade.level = $3.number; }
  | K_RATIO '=' number { p.fade.ratio = $3.number; }
  ;

/* Equalisers (read and dropped) ------------------------------------------------------ */
eq: '{' eq_field_list '}' ;
eq_field_list: %empty | eq_field_list eq_field | eq_field_list eq_array_elem ;
eq_field: K_LEVEL '=' number ;
eq_array_elem: K_BAND number '=' band ;
band: '{' band_field_list '}' ;
band_field_list: %empty | band_field_list band_field ;
band_field: K_FREQ '=' number | K_GAIN '=' number | K_TYPE '=' band_type | K_Q '=' number ;
band_type: K_LOWSHELF | K_HIGHSHELF | K_BELL ;

/* Marks ------------------------------------------------------------------------------ */
mark: '{' mark_field_list '}' { R(p).AddMark(p.mark); } ;
mark_field_list: %empty | mark_field_list mark_field ;
mark_field
  : K_NAME '=' string { p.mark.name = Field($3.text); }
  | K_LOCATION '=' number { p.mark.location = $3.number; }
  ;

%%

static int yyreport_syntax_error(const yypcontext_t* context, Qn4Parse& p) {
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

void Qn4Parse::Parse() {
  if (reader == nullptr) Fail("no reader");
  if (qn4_yyparse(*this) != 0) Fail("parse error");
}

const char* Qn4Parse::TokenName(int token) {
  if (token == 0) return "end of file";
  return yysymbol_name(YYTRANSLATE(token));
}

// orvix-tool dissolve: the curve operations of a dissolve, step by step on one curve.
//
//   dissolve STEP [; STEP]...
//     new              an empty curve (the start: a straight curve 0 -> 1)
//     set U L          the level L at position U (the point editor's left button)
//     remove U L       the point at (U, L) (its right button)
//     mirror           the curve reversed in time
//     points FILE      the polyline through the "x y" lines of FILE (y downwards)
//     load F           a preset into a dissolve (mirrored with --mirrored)
//     save F           the curve as a preset
//     sample N         fitted with a Bezier chain, sampled at N and simplified (0.1 rad):
//                      the curve the editor's Bezier mode leaves on release
//     dump             the segments, one "x0 x1 y0 y1" line each
//     render A B OUT   the dissolve of A (outgoing) into B (incoming) along the curve over
//                      the shorter file's length, at A's rate, as a mono float WAV file:
//                      what the timeline plays through the dissolve clip
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "effects/BezierChain.h"
#include "media/audio/waveFileWriter.h"
#include "media/store/MediaGuid.h"
#include "media/store/WaveSound.h"
#include "platform/ReplaceFile.h"
#include "platform/WinText.h"
#include "runtime/TimeDomain.h"
#include "timeline/model/DissolveCurve.h"
#include "timeline/model/LinearDissolve.h"
#include "timeline/model/SimpleClip.h"
#include "tools/ToolCommand.h"

namespace {

bool DissolveNumber(const std::string& text, double& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  out = std::strtod(text.c_str(), &end);
  return end != nullptr && *end == 0;
}

void DissolveDump(const DissolveSegments& curve) {
  SortedTreeBase::Position position;
  for (Ptr<VDissolveSegment> s = curve.GetFirst(position); position; s = curve.GetNext(position)) {
    std::printf("%g %g %g %g\n", double(s->startPos), double(s->endPos), double(s->startValue), double(s->endValue));
  }
}

/// A clip playing the first channel of `path` from 0 for its whole length; null when it
/// cannot be read.
Ptr<SimpleClip> DissolveClip(const std::string& path, int64_t& length, int32_t& rate) {
  Ptr<WaveSound> sound(new WaveSound());
  if (!sound->SetFilename(plat::Utf8ToUtf16(path).c_str()) || sound->GetNumSamples() <= 0) return Ptr<SimpleClip>();
  sound->SetOnline(true);
  sound->SetGuid(AllocMediaGuid(0, 1));
  int32_t numerator = 0, denominator = 0;
  sound->GetRate(numerator, denominator);
  rate = denominator > 0 ? numerator / denominator : 0;
  length = sound->GetNumSamples();
  return Ptr<SimpleClip>(new SimpleClip(Ptr<VSound>(sound)));
}

bool DissolveRender(const DissolveSegments& curve, const std::string& from, const std::string& to,
                    const std::string& out) {
  int64_t lengthA = 0, lengthB = 0;
  int32_t rateA = 0, rateB = 0;
  Ptr<SimpleClip> a = DissolveClip(from, lengthA, rateA), b = DissolveClip(to, lengthB, rateB);
  if (!a || !b || rateA <= 0 || rateA != rateB) {
    std::fprintf(stderr, "dissolve: render needs two readable files of one rate\n");
    return false;
  }
  const int64_t length = std::min<int64_t>(std::min(lengthA, lengthB), int64_t(1) << 28);
  SetSystemSampleRate(rateA, 1);
  for (const Ptr<SimpleClip>& clip : {a, b}) {
    clip->SetStart(SAMPLE64(int64_t(0)));
    clip->SetDuration(SAMPLE64(length));
    clip->SetSourceOffset(SAMPLE64(int64_t(0)));
  }
  Ptr<LinearDissolve> dissolve(new LinearDissolve(Ptr<VClip>(a), Ptr<VClip>(b), false));
  dissolve->SetStart(SAMPLE64(int64_t(0)));
  dissolve->SetDuration(SAMPLE64(length));
  dissolve->SetSegments(curve.Clone());
  const std::string temp = out + ".part";
  waveFileWriter writer;
  bool ok = writer.Create(waveFileWriter::kPlain, plat::Utf8ToUtf16(temp).c_str(), uint32_t(rateA), 4, 1);
  std::vector<float> block(65536);
  for (int64_t at = 0; ok && at < length; at += int64_t(block.size())) {
    const int32_t n = int32_t(std::min<int64_t>(int64_t(block.size()), length - at));
    std::fill(block.begin(), block.end(), 0.0f);
    ok = dissolve->FillBufferWithSamples(block.data(), SAMPLE64(at), n, 4, false, false, 0) &&
         writer.WriteSamples(block.data(), uint64_t(n), 4);
  }
  ok = writer.Close() && ok;
  std::string why = "the file could not be written";
  if (!ok || !plat::ReplaceWithFile(temp, out, &why)) {
    std::error_code ec;
    std::filesystem::remove(temp, ec);
    std::fprintf(stderr, "dissolve: the render of %s failed: %s\n", out.c_str(), why.c_str());
    return false;
  }
  return true;
}

int RunDissolve(const std::vector<std::string>& args) {
  std::vector<std::vector<std::string>> steps(1);
  for (const std::string& a : args) {
    if (a == ";") {
      steps.emplace_back();
    } else {
      steps.back().push_back(a);
    }
  }
  Ptr<LinearDissolve> dissolve(new LinearDissolve(Ptr<VClip>(new SimpleClip()), Ptr<VClip>(new SimpleClip()), false));
  for (const std::vector<std::string>& step : steps) {
    if (step.empty()) return ToolUsage("dissolve");
    const std::string& op = step[0];
    double u = 0, level = 0;
    bool ok = true;
    if (op == "new" && step.size() == 1) {
      dissolve->SetSegments(Ptr<DissolveSegments>(new DissolveSegments()));
    } else if ((op == "set" || op == "remove") && step.size() == 3 && DissolveNumber(step[1], u) &&
               DissolveNumber(step[2], level)) {
      const bool changed = dissolve_curve::EditCurve(*dissolve, [&](DissolveSegments& curve) {
        return op == "set" ? dissolve_curve::SetLevel(curve, u, level) : dissolve_curve::RemovePoint(curve, u, level);
      });
      std::printf("%s: %s\n", op.c_str(), changed ? "changed" : "unchanged");
    } else if (op == "mirror" && step.size() == 1) {
      dissolve->SetSegments(dissolve_curve::Mirrored(*dissolve->GetSegments()));
    } else if (op == "points" && step.size() == 2) {
      std::ifstream in(step[1]);
      std::vector<CurvePoint> points;
      for (float x, y; in >> x >> y && points.size() < 2000;) points.push_back({x, y});
      ok = points.size() >= 2;
      if (ok) dissolve->SetSegments(dissolve_curve::FromPoints(points));
    } else if (op == "load" && (step.size() == 2 || (step.size() == 3 && step[2] == "--mirrored"))) {
      if (step.size() == 3) dissolve = new LinearDissolve(Ptr<VClip>(new SimpleClip()), Ptr<VClip>(), true);
      ok = dissolve_curve::LoadPreset(*dissolve, plat::Utf8ToUtf16(step[1]));
    } else if (op == "save" && step.size() == 2) {
      ok = dissolve_curve::SavePreset(*dissolve->GetSegments(), plat::Utf8ToUtf16(step[1]));
    } else if (op == "sample" && step.size() == 2 && DissolveNumber(step[1], u) && u >= 1 && u <= 1000) {
      std::vector<CurvePoint> points = dissolve_curve::ToPoints(*dissolve->GetSegments());
      BezierChain chain;
      chain.SetPoints(BezierChain::Fit(points));
      const std::vector<CurvePoint> sampled = chain.Sample(int32_t(u));
      std::printf("sampled %zu points\n", sampled.size());
      const std::vector<CurvePoint> kept = BezierChain::Simplify(sampled, 0.1);
      ok = kept.size() >= 2;
      if (ok) dissolve->SetSegments(dissolve_curve::FromPoints(kept));
    } else if (op == "render" && step.size() == 4) {
      ok = DissolveRender(*dissolve->GetSegments(), step[1], step[2], step[3]);
    } else if (op == "dump" && step.size() == 1) {
      DissolveDump(*dissolve->GetSegments());
      continue;
    } else {
      return ToolUsage("dissolve");
    }
    if (!ok) {
      std::fprintf(stderr, "dissolve: %s failed\n", op.c_str());
      return 1;
    }
  }
  return 0;
}

const ToolCommand g_dissolve("dissolve",
                             "STEP [; STEP]... (new | set U L | remove U L | mirror | points FILE | load F [--mirrored] "
                             "| save F | sample N | render A.wav B.wav OUT.wav | dump)",
                             "reshapes a dissolve curve and reads and writes its presets", RunDissolve);

}  // namespace

// Patching console inputs through the patch router.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "base/DebugFlags.h"
#include "mixer/AudioRouter.h"
#include "mixer/ResourceManager.h"
#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"
#include "mixer/tests/RoutingTestSupport.h"
#include "mixer/tests/StudioTestSupport.h"

using namespace studio;

namespace {

// Patches a console input by storing a source's code in a model parameter and checks what the
// router then does to the registered endpoints. The router is the parameter's handler, so a store
// passes through it: it finds both endpoints, asks the destination to validate, then has it
// release the old source and connect the new one. Scripted destinations write these calls to a log
// and can be told to refuse a step. The router is shared by the whole process, so each test has to
// leave it empty. The last two tests call destinations directly, without the router.
class Router : public ::testing::Test {
 protected:
  Router() {
    model.StartUp();
    // The destination is named by the code of track 3's input parameter. The sources are named by
    // the values held in AUDIO_INPUT of inputs 1 and 2, and such a value is what a patch stores.
    // The model has to be started before these are read.
    input = model.EncodeParameterCode(-1, MT_TRACK, 3, CH_INPUT);
    a = model.GetIntParameter(MT_AUDIO_IN, 1, AUDIO_INPUT);
    b = model.GetIntParameter(MT_AUDIO_IN, 2, AUDIO_INPUT);
  }
  ~Router() override {
    // The router outlives the fixture. A destination left in it would win over the next test's one
    // for the same code, because the first registration is kept, and it would still log into this
    // fixture's call list.
    router.Clear();
    model.ShutDown();
  }

  /// Registers a scripted destination for track 3's input and processor sources a and b.
  ScriptedDestination& Endpoints() {
    // The fixture keeps its own reference, so a test can go on changing the destination's answers
    // after registering it, and the returned reference does not depend on the router's hold.
    destination = new ScriptedDestination(input, calls);
    router.RegisterDestination(Ptr<AudioDestination>(destination.get()), false);
    router.RegisterSource(Ptr<AudioSource>(new AudioProcessorSource(a, 41)));
    router.RegisterSource(Ptr<AudioSource>(new AudioProcessorSource(b, 42)));
    return *destination;
  }
  bool Patch(int32_t value) { return model.SetIntParameter(MT_TRACK, 3, CH_INPUT, value); }
  int32_t Patched() { return model.GetIntParameter(MT_TRACK, 3, CH_INPUT); }

  LogCapture log;
  StudioModel model;
  AudioRouter& router = AudioRouter::GetInstance();
  CallLog calls;
  Ptr<ScriptedDestination> destination;
  int32_t input = 0, a = 0, b = 0;
};

using Calls = std::vector<std::string>;

}  // namespace

TEST_F(Router, IsTheHandlerOfEveryPatchInput) {
  for (int32_t p : {CH_INPUT, RETURN, DYN_SC_SOURCE, METER_INPUT, AUDIO_OUTPUT, CR_IN, PHASE_METER_IN_LEFT,
                    PHASE_METER_IN_RIGHT, VU_METER_IN_LEFT, VU_METER_IN_RIGHT}) {
    EXPECT_EQ(model.GetIntParameterHandler(p), &router) << p;
  }
  EXPECT_NE(model.GetIntParameterHandler(FADER_LEVEL), &router);
  // The fixture's destructor shuts the model down once more, so ShutDown has to bear a second
  // call.
  model.ShutDown();
  EXPECT_NE(model.GetIntParameterHandler(CH_INPUT), &router);
}

TEST_F(Router, RefusedPatchesAreLoggedAndLeaveTheValue) {
  struct Case {
    const char* what;
    bool registerDestination, registerSource, accept;
    const char* reason;
  };
  const Case cases[] = {
      {"no source", true, false, true, "Unregistered source"},
      {"no destination", false, true, true, "Unregistered destination"},
      {"neither", false, false, true, "Unregistered destination"},
      {"the destination refuses", true, true, false, "Source validator failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Endpoints of the round before would otherwise stay registered and satisfy a case that needs
    // them absent.
    router.Clear();
    Ptr<ScriptedDestination> d(new ScriptedDestination(input, calls));
    d->acceptConnect = c.accept;
    if (c.registerDestination) router.RegisterDestination(Ptr<AudioDestination>(d.get()), false);
    if (c.registerSource) router.RegisterSource(Ptr<AudioSource>(new AudioProcessorSource(a, 41)));
    const std::string line =
        "ERROR: patch MT_TRACK[3].CH_INPUT from MT_AUDIO_IN[1].AUDIO_INPUT - " + std::string(c.reason);
    // The second and third cases log the same line, so the test looks for one more than before
    // instead of a total of one.
    const int before = log.Count(line);
    EXPECT_FALSE(Patch(a));
    EXPECT_EQ(Patched(), 0);
    EXPECT_EQ(log.Count(line), before + 1) << log.Text();
    EXPECT_EQ(model.CountPatches(a), 0);
  }
}

TEST_F(Router, RepatchingReleasesTheOldSourceBeforeConnectingTheNew) {
  Endpoints();
  ASSERT_TRUE(Patch(a));
  // Nothing was patched before, so there is no release and no "changed" call.
  EXPECT_EQ(calls.Take(), (Calls{"validate on " + N(a), "actuate on " + N(a)}));
  ASSERT_TRUE(Patch(b));
  // The new source is validated while the old one is still connected, so a refusal at that point
  // costs nothing. Only then is the old one asked to let go and released, and "changed" falls
  // between the release and the new connection. The old source's release is validated twice, and
  // both calls belong to the expected list.
  EXPECT_EQ(calls.Take(), (Calls{"validate on " + N(b), "validate off " + N(a), "validate off " + N(a),
                                 "actuate off " + N(a), "changed " + N(a) + " " + N(b), "actuate on " + N(b)}));
  EXPECT_EQ(model.CountPatches(a), 0);
  EXPECT_EQ(model.CountPatches(b), 1);
  // The same source again is released and connected again.
  ASSERT_TRUE(Patch(b));
  EXPECT_EQ(calls.Take(), (Calls{"validate on " + N(b), "validate off " + N(b), "validate off " + N(b),
                                 "actuate off " + N(b), "changed " + N(b) + " " + N(b), "actuate on " + N(b)}));
  // Unpatching only releases.
  ASSERT_TRUE(Patch(0));
  EXPECT_EQ(calls.Take(),
            (Calls{"validate off " + N(b), "validate off " + N(b), "actuate off " + N(b), "changed " + N(b) + " 0"}));
  EXPECT_EQ(model.CountPatches(b), 0);
  EXPECT_FALSE(log.Contains("Patch MT_TRACK"));  // no trace while RouterTrace is off
}

TEST_F(Router, ASourceThatWillNotLetGoBlocksEveryChange) {
  for (bool validatorRefuses : {true, false}) {
    SCOPED_TRACE(validatorRefuses ? "validator" : "actuator");
    router.Clear();
    ScriptedDestination& d = Endpoints();
    ASSERT_TRUE(Patch(a));
    // Exactly one of the two steps refuses in each round: in the first the validator says no and
    // the actuator would agree, in the second it is the other way round. Either one is enough to
    // stop the change.
    d.acceptRelease = !validatorRefuses;
    d.actuateRelease = validatorRefuses;
    EXPECT_FALSE(Patch(b));
    // Unpatching also needs the old source's release, so it is refused just like a change to b.
    EXPECT_FALSE(Patch(0));
    EXPECT_EQ(Patched(), a);
    EXPECT_EQ(model.CountPatches(a), 1);
    // With both steps willing again the same unpatch succeeds, so the refusals left nothing stuck.
    d.acceptRelease = d.actuateRelease = true;
    EXPECT_TRUE(Patch(0));
    calls.Take();
  }
}

TEST_F(Router, AFailedConnectionPutsTheOldSourceBack) {
  ScriptedDestination& d = Endpoints();
  ASSERT_TRUE(Patch(a));
  calls.Take();
  // The destination still accepts b when validating and fails only when connecting it. By then a
  // has already been released, which is why it has to be connected again.
  d.refuseCode = b;
  Ptr<RecordingSubscriber> watcher(new RecordingSubscriber);
  model.SubscribeIntParameter(MT_TRACK, 3, CH_INPUT, watcher);
  // Drops whatever subscribing may have delivered, so that the count below covers the failed patch
  // alone.
  watcher->Clear();
  EXPECT_FALSE(Patch(b));
  EXPECT_EQ(Patched(), a);
  EXPECT_EQ(log.Count("ERROR: actuate MT_TRACK[3].CH_INPUT from MT_AUDIO_IN[2].AUDIO_INPUT - Source actuator failed"),
            1);
  // The audio follows the stored value: a is connected again.
  const Calls done = calls.Take();
  // Stops the test here if the list is too short, because size() - 3 is unsigned and would wrap to
  // a huge index.
  ASSERT_GE(done.size(), 3u);
  EXPECT_EQ(done[done.size() - 3], "actuate on " + N(b));
  EXPECT_EQ(done[done.size() - 2], "actuate on " + N(a));
  // The closing call names b as the old source and a as the new one, the reverse of the change
  // that was asked for.
  EXPECT_EQ(done.back(), "changed " + N(b) + " " + N(a));
  EXPECT_EQ(model.CountPatches(a), 1);
  EXPECT_EQ(model.CountPatches(b), 0);
  // A subscriber hears once, with the value that was put back; it is never told of b.
  ASSERT_EQ(watcher->Calls().size(), 1u);
  EXPECT_EQ(watcher->Calls()[0].value, a);
  // Changing it later releases a, the source really connected.
  d.refuseCode = 0;
  ASSERT_TRUE(Patch(b));
  // Index 3 is the release in the usual order: validate on b, validate off a twice, actuate off a.
  // Had the router taken b for the connected source, this entry would name b.
  EXPECT_EQ(calls.Take()[3], "actuate off " + N(a));
}

TEST_F(Router, OtherPropertiesOfAPatchInputTouchNoConnection) {
  Endpoints();
  ASSERT_TRUE(Patch(a));
  calls.Take();
  // The last argument picks one of the value's properties. Only the one used when it is left out
  // holds the patch, so storing b in property 2 connects nothing and the patch remains a.
  EXPECT_TRUE(model.SetIntParameter(MT_TRACK, 3, CH_INPUT, b, 2));
  EXPECT_EQ(model.GetIntParameter(MT_TRACK, 3, CH_INPUT, 2), b);
  // With position 0, rfind matches only at the start of the text, which makes this a prefix test.
  // Validation calls are allowed here; connecting and releasing are not.
  for (const std::string& call : calls.Take()) EXPECT_EQ(call.rfind("actuate", 0), std::string::npos) << call;
  EXPECT_EQ(Patched(), a);
}

TEST_F(Router, TracesPatchesWhenAsked) {
  Endpoints();
  debugflags::RouterTrace.SetLevel(1);
  EXPECT_TRUE(Patch(a));
  // The level is shared by the whole process and is put back before the log is checked. The check
  // on Patch above does not end the test when it fails, so this line is still reached; otherwise
  // later tests that expect no trace would see one.
  debugflags::RouterTrace.SetLevel(0);
  EXPECT_TRUE(log.Contains("Patch MT_TRACK[3].CH_INPUT from MT_AUDIO_IN[1].AUDIO_INPUT"));
}

TEST_F(Router, EndpointsAreKeyedByTheirFirstRegistration) {
  Ptr<AudioSource> first(new AudioProcessorSource(a, 1));
  router.RegisterSource(first);
  // A second source with the same code is ignored without replacing the first. It is not kept in
  // reserve either: after one unregister the code is not found at all.
  router.RegisterSource(Ptr<AudioSource>(new AudioProcessorSource(a, 2)));
  EXPECT_EQ(router.FindSource(a), first);
  EXPECT_FALSE(router.FindSource(b));
  Ptr<AudioDestination> d(new ScriptedDestination(input, calls));
  router.RegisterDestination(d, false);
  router.RegisterDestination(Ptr<AudioDestination>(new ScriptedDestination(input, calls)), false);
  EXPECT_EQ(router.FindDestination(input), d);
  router.UnregisterSource(a);
  router.UnregisterDestination(input);
  EXPECT_FALSE(router.FindSource(a));
  EXPECT_FALSE(router.FindDestination(input));
  router.UnregisterSource(a);  // absent: nothing
}

TEST_F(Router, ParameterTextIsTheParameterName) {
  // Filled beforehand to show that the router answers with a name of its own and leaves the
  // caller's buffer unwritten. The value 5 plays no part in the text, and an unknown parameter
  // gives "error".
  char16_t buffer[IntParameterHandler::kTextUnits] = u"untouched";
  EXPECT_EQ(std::u16string(router.ParameterToText(RETURN, 5, buffer)), u"RETURN");
  EXPECT_EQ(std::u16string(router.ParameterToText(9999, 5, buffer)), u"error");
  EXPECT_EQ(std::u16string(buffer), u"untouched");
}

TEST_F(Router, RemovingAPatchedSourceWarnsOnceConfigured) {
  ResourceManager manager(&model);
  Endpoints();
  ASSERT_TRUE(Patch(a));
  router.UnregisterSource(a);
  // The same removal is silent until the engine has been configured, which happens below.
  EXPECT_FALSE(log.Contains("Removing AudioSource which is still Patched"));
  // Only the endpoint was removed and the stored patch stays, so registering the source again is
  // enough to have it count as patched.
  router.RegisterSource(Ptr<AudioSource>(new AudioProcessorSource(a, 41)));
  manager.ChangeEngineConfig(0, EngineDescription{320});
  router.UnregisterSource(a);
  EXPECT_EQ(log.Count("Removing AudioSource which is still Patched: 15,1,415"), 1);
  router.UnregisterSource(b);  // not patched
  // Counts by the shorter beginning of the message, so a warning for b would raise the total to 2.
  EXPECT_EQ(log.Count("Removing AudioSource"), 1);
}

TEST_F(Router, StaysTheHandlerOfABuiltInInputWhenOneOfItsDestinationsGoes) {
  const int32_t ret = model.EncodeParameterCode(-1, MT_TRACK, 4, RETURN);
  router.RegisterDestination(Ptr<AudioDestination>(new ScriptedDestination(ret, calls)), true);
  router.UnregisterDestination(ret);
  // RETURN has no destination left at this point, yet the router keeps it because it is one of the
  // model's own patch inputs.
  EXPECT_EQ(model.GetIntParameterHandler(RETURN), &router);
  // An effect's input parameter is handed back when its last destination goes.
  const int32_t fx = model.CreateModuleType(u"Fx");
  const int32_t fxIn = model.CreateParameterType(fx, u"In", kPatchInput, 0);
  // Both instances share the parameter type fxIn, and a handler belongs to the type, not to the
  // instance. Removing c0 must therefore leave the router in place for c1, and only removing c1
  // gives the parameter back.
  const int32_t i0 = model.CreateModuleInstance(fx);
  const int32_t i1 = model.CreateModuleInstance(fx);
  const int32_t c0 = model.EncodeParameterCode(-1, fx, i0, fxIn);
  const int32_t c1 = model.EncodeParameterCode(-1, fx, i1, fxIn);
  router.RegisterDestination(Ptr<AudioDestination>(new ScriptedDestination(c0, calls)), true);
  router.RegisterDestination(Ptr<AudioDestination>(new ScriptedDestination(c1, calls)), true);
  EXPECT_EQ(model.GetIntParameterHandler(fxIn), &router);
  router.UnregisterDestination(c0);
  EXPECT_EQ(model.GetIntParameterHandler(fxIn), &router);
  router.UnregisterDestination(c1);
  EXPECT_NE(model.GetIntParameterHandler(fxIn), &router);
}

TEST_F(Router, EndpointsAreCalledWithNoRouterOrPatchLockHeld) {
  // An endpoint that waits for another thread's use of the router and the patch table
  // would wait for ever if either lock were held around it.
  class Waiting : public ScriptedDestination {
   public:
    Waiting(int32_t code, CallLog& log, StudioModel& model) : ScriptedDestination(code, log), m_model(model) {}
    bool ActuateSource(const Ptr<AudioSource>& source, bool connect) override {
      // A thread of its own is needed: a lock that its holder may take again would let the same
      // thread through and hide the problem. The launch policy rules out a deferred run. The
      // future's destructor waits for the task, so the references it captures stay valid while it
      // runs.
      auto other = std::async(std::launch::async, [&] {
        AudioRouter::GetInstance().FindSource(source->GetCode());
        return m_model.CountPatches(source->GetCode());
      });
      // Stays false once a single call has failed, so the one check at the end covers every
      // connect and release.
      freeToRun = freeToRun && other.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
      return ScriptedDestination::ActuateSource(source, connect);
    }
    bool freeToRun = true;

   private:
    StudioModel& m_model;
  };
  Ptr<Waiting> d(new Waiting(input, calls, model));
  router.RegisterDestination(Ptr<AudioDestination>(d.get()), false);
  router.RegisterSource(Ptr<AudioSource>(new AudioProcessorSource(a, 41)));
  router.RegisterSource(Ptr<AudioSource>(new AudioProcessorSource(b, 42)));
  EXPECT_TRUE(Patch(a));
  // The second patch also releases a, so the release call is tested as well as the connecting one.
  EXPECT_TRUE(Patch(b));
  EXPECT_TRUE(d->freeToRun);
}

TEST_F(Router, ProcessorInputsConnectProcessorAndEffectOutputs) {
  RecordingProcessor processor;
  RecordingEffects effects;
  // Only an identity for the effect, never followed as a pointer here; the call log shows its
  // number as "fx7".
  Effect* fx = reinterpret_cast<Effect*>(intptr_t(7));
  const int32_t fxOut = 123456;
  effects.effects[fxOut] = fx;
  Ptr<AudioProcessorDestination> d(new AudioProcessorDestination(input, 6, 4));
  EXPECT_TRUE(d->ActuateSource(Ptr<AudioSource>(new AudioProcessorSource(a, 41)), true));
  EXPECT_TRUE(d->ActuateSource(Ptr<AudioSource>(new AudioProcessorSource(a, 41)), false));
  // Connecting passes on the source's channel 41, while a release names just the input 6.4,
  // because the input alone says what to let go.
  EXPECT_EQ(processor.calls.Take(), (Calls{"input 6.4 <- 41", "release 6.4"}));
  EXPECT_TRUE(d->ActuateSource(Ptr<AudioSource>(new EffectOutput(fxOut, 2)), true));
  EXPECT_EQ(effects.calls.Take(), (Calls{"effect-to-processor fx7 2 6.4 " + N(input) + " on"}));
  // The effects table holds fxOut only, so this code finds no effect and the connection is
  // refused. A null source is refused too.
  EXPECT_FALSE(d->ActuateSource(Ptr<AudioSource>(new EffectOutput(fxOut + 1, 2)), true));  // no such effect
  EXPECT_FALSE(d->ActuateSource(Ptr<AudioSource>(), true));
  // A track's insert send asks the processor for its channel.
  EXPECT_TRUE(
      d->ActuateSource(Ptr<AudioSource>(new AudioProcessorInsSend(model.GetIntParameter(MT_TRACK, 9, SEND))), true));
  EXPECT_EQ(processor.calls.Take(), (Calls{"input 6.4 <- 509"}));
}

TEST_F(Router, EffectInputsTakeProcessorAndEffectOutputs) {
  RecordingEffects effects;
  Effect* fx = reinterpret_cast<Effect*>(intptr_t(3));
  Ptr<EffectInput> in(new EffectInput(555, fx, 1));
  EXPECT_EQ(in->GetKind(), 2);
  EXPECT_TRUE(in->ValidateSource(Ptr<AudioSource>(new AudioProcessorSource(a, 41)), true));
  EXPECT_TRUE(in->ActuateSource(Ptr<AudioSource>(new AudioProcessorSource(a, 41)), true));
  // Another effect's output is passed by its code, not its index.
  EXPECT_TRUE(in->ActuateSource(Ptr<AudioSource>(new EffectOutput(98765, 4)), false));
  // A processor source is known by its channel 41 and an effect output by its code 98765; the
  // output's index 4 appears nowhere in the call.
  EXPECT_EQ(effects.calls.Take(), (Calls{"processor-to-effect 1 fx3 41 on", "effect-to-effect fx3 1 98765 off"}));
  EXPECT_FALSE(in->ActuateSource(Ptr<AudioSource>(), true));
  // The effects' answer is handed back as the result, so a refusal there reaches the caller as a
  // failed connection.
  effects.answer = false;
  EXPECT_FALSE(in->ActuateSource(Ptr<AudioSource>(new AudioProcessorSource(a, 41)), true));
}

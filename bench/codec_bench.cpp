// Encode and decode costs of the two hot messages: the per-second status
// list and a start call carrying a node's config (goal: a 4 KiB config
// call's encode and decode together at most 1 us); and of a map with many
// keys, whose decoding must grow linearly with the count (goal: the cost
// per key, "per_key", within 1.5 times from 1,000 to 64,000 keys).
#include <benchmark/benchmark.h>

#include "uiengine/standard_codec.h"

namespace {

uie::EncodableValue StatusList() {
  return uie::EncodableValue(uie::EncodableList{"01:02:03", int64_t{123456}, int64_t{654321},
                                                int64_t{9876543210}, int64_t{1234567890},
                                                "CONNECTED"});
}

uie::MethodCall StartCall() {
  std::string config = "{\"outbounds\":[";
  while (config.size() < 4096) config += "{\"protocol\":\"vless\",\"settings\":{}},";
  config += "{}]}";
  return {"startV2Ray",
          uie::EncodableValue(uie::EncodableMap{{"config", config}, {"remark", "remark"}})};
}

void BM_EncodeStatus(benchmark::State& state) {
  const auto status = StatusList();
  for (auto _ : state)
    benchmark::DoNotOptimize(uie::StandardMethodCodec::EncodeSuccessEnvelope(status));
}
BENCHMARK(BM_EncodeStatus);

void BM_DecodeStatus(benchmark::State& state) {
  const auto bytes = uie::StandardMethodCodec::EncodeSuccessEnvelope(StatusList());
  for (auto _ : state)
    benchmark::DoNotOptimize(uie::StandardMethodCodec::DecodeEnvelope(bytes.data(), bytes.size()));
}
BENCHMARK(BM_DecodeStatus);

void BM_EncodeConfigCall(benchmark::State& state) {
  const auto call = StartCall();
  for (auto _ : state) benchmark::DoNotOptimize(uie::StandardMethodCodec::EncodeMethodCall(call));
}
BENCHMARK(BM_EncodeConfigCall);

void BM_DecodeConfigCall(benchmark::State& state) {
  const auto bytes = uie::StandardMethodCodec::EncodeMethodCall(StartCall());
  for (auto _ : state)
    benchmark::DoNotOptimize(
        uie::StandardMethodCodec::DecodeMethodCall(bytes.data(), bytes.size()));
}
BENCHMARK(BM_DecodeConfigCall);

void BM_ConfigCallRoundTrip(benchmark::State& state) {
  const auto call = StartCall();
  for (auto _ : state) {
    const auto bytes = uie::StandardMethodCodec::EncodeMethodCall(call);
    benchmark::DoNotOptimize(
        uie::StandardMethodCodec::DecodeMethodCall(bytes.data(), bytes.size()));
  }
  state.SetLabel("goal: at most 1 us");
}
BENCHMARK(BM_ConfigCallRoundTrip);

void BM_DecodeWideMap(benchmark::State& state) {
  uie::EncodableMap map;
  for (int64_t i = 0; i < state.range(0); ++i) map.emplace("key" + std::to_string(i), i);
  const auto bytes = uie::StandardMessageCodec::Encode(uie::EncodableValue(std::move(map)));
  for (auto _ : state)
    benchmark::DoNotOptimize(uie::StandardMessageCodec::Decode(bytes.data(), bytes.size()));
  state.SetComplexityN(state.range(0));
  state.counters["per_key"] = benchmark::Counter(
      static_cast<double>(state.range(0)),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DecodeWideMap)->RangeMultiplier(4)->Range(1000, 64000)->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

}  // namespace

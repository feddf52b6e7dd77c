#include "txjson.hpp"

#include <fmt/format.h>

#include "korvo/node/rpc.hpp"

namespace mura {

namespace crypto = korvo::crypto;
namespace tx = korvo::crypto::tx;
using nlohmann::json;

namespace {

std::expected<std::string, std::string> text(const json& o, const char* key, const char* where) {
    if (!o.is_object() || !o.contains(key) || !o.at(key).is_string())
        return std::unexpected(fmt::format("{} has no text member {}", where, key));
    return o.at(key).get<std::string>();
}

std::expected<tx::OutputFeatures, std::string> output_features(const json& o, const char* where) {
    if (!o.is_object() || !o.contains("features")) return std::unexpected(fmt::format("{} has no features", where));
    const auto& f = o.at("features");
    std::string name;
    if (f.is_string())
        name = f.get<std::string>();
    else if (f.is_object() && f.size() == 1 && f.begin().value().is_null())
        name = f.begin().key();
    if (name == "Plain") return tx::OutputFeatures::Plain;
    if (name == "Coinbase") return tx::OutputFeatures::Coinbase;
    return std::unexpected(fmt::format("{} has unknown features", where));
}

std::expected<std::uint64_t, std::string> u64(const json& o, const char* key) {
    if (!o.is_object() || !o.contains(key) || !o.at(key).is_number_unsigned())
        return std::unexpected(fmt::format("kernel features lack the number {}", key));
    return o.at(key).get<std::uint64_t>();
}

std::expected<tx::Kernel, std::string> kernel(const json& k) {
    tx::Kernel out;
    if (!k.is_object() || !k.contains("features")) return std::unexpected(std::string("kernel has no features"));
    const auto& f = k.at("features");
    if (f.is_string() && f.get<std::string>() == "Coinbase") {
        out.kind = 1;
    } else if (f.is_object() && f.size() == 1) {
        const auto& name = f.begin().key();
        const auto& inner = f.begin().value();
        if (name == "Plain") {
            auto fee = u64(inner, "fee");
            if (!fee) return std::unexpected(fee.error());
            out.kind = 0;
            out.fee = *fee;
        } else if (name == "HeightLocked") {
            auto fee = u64(inner, "fee");
            if (!fee) return std::unexpected(fee.error());
            auto lh = u64(inner, "lock_height");
            if (!lh) return std::unexpected(lh.error());
            out.kind = 2;
            out.fee = *fee;
            out.height = *lh;
        } else if (name == "Coinbase" && inner.is_null()) {
            out.kind = 1;
        } else {
            return std::unexpected(fmt::format("kernel features {} are unknown", name));
        }
    } else {
        return std::unexpected(std::string("kernel features are unknown"));
    }
    auto excess = text(k, "excess", "kernel");
    if (!excess) return std::unexpected(excess.error());
    auto c = crypto::commitment_from_hex(*excess);
    if (!c) return std::unexpected(fmt::format("kernel excess: {}", c.error().message()));
    out.excess = *c;
    auto sig = text(k, "excess_sig", "kernel");
    if (!sig) return std::unexpected(sig.error());
    auto s = crypto::signature_from_hex(*sig);
    if (!s) return std::unexpected(fmt::format("kernel signature: {}", s.error().message()));
    out.signature = *s;
    return out;
}

}  // namespace

std::expected<tx::Transaction, std::string> transaction_from_json(const json& j) {
    if (!j.is_object()) return std::unexpected(std::string("transaction is not an object"));
    tx::Transaction t;
    auto offset = text(j, "offset", "transaction");
    if (!offset) return std::unexpected(offset.error());
    auto off = crypto::from_hex(*offset);
    if (!off || off->size() != 32) return std::unexpected(std::string("transaction offset is not 32 bytes of hex"));
    std::copy(off->begin(), off->end(), t.offset.begin());
    if (!j.contains("body") || !j.at("body").is_object())
        return std::unexpected(std::string("transaction has no body"));
    const auto& body = j.at("body");
    for (const char* list : {"inputs", "outputs", "kernels"})
        if (!body.contains(list) || !body.at(list).is_array())
            return std::unexpected(fmt::format("transaction body has no list {}", list));
    for (const auto& in : body.at("inputs")) {
        auto f = output_features(in, "input");
        if (!f) return std::unexpected(f.error());
        auto c = text(in, "commit", "input");
        if (!c) return std::unexpected(c.error());
        auto cm = crypto::commitment_from_hex(*c);
        if (!cm) return std::unexpected(fmt::format("input commitment: {}", cm.error().message()));
        t.body.inputs.push_back({*f, *cm});
    }
    for (const auto& o : body.at("outputs")) {
        auto f = output_features(o, "output");
        if (!f) return std::unexpected(f.error());
        auto c = text(o, "commit", "output");
        if (!c) return std::unexpected(c.error());
        auto cm = crypto::commitment_from_hex(*c);
        if (!cm) return std::unexpected(fmt::format("output commitment: {}", cm.error().message()));
        auto p = text(o, "proof", "output");
        if (!p) return std::unexpected(p.error());
        auto proof = crypto::range_proof_from_hex(*p);
        if (!proof) return std::unexpected(fmt::format("output proof: {}", proof.error().message()));
        t.body.outputs.push_back({*f, *cm, *proof});
    }
    for (const auto& k : body.at("kernels")) {
        auto kk = kernel(k);
        if (!kk) return std::unexpected(kk.error());
        t.body.kernels.push_back(*kk);
    }
    return t;
}

json transaction_to_json(const tx::Transaction& t) {
    return korvo::node::rpc::to_json(korvo::node::rpc::to_wire_transaction(t));
}

json kernel_to_json(const tx::Kernel& k) { return korvo::node::rpc::to_json(korvo::node::rpc::to_wire_kernel(k)); }

}  // namespace mura

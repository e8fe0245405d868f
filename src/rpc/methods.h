// The full node's methods: gRPC paths "/vorn.rpc.<Service>/<Method>".
#pragma once

#include <string_view>

namespace vorn::rpc::methods {

// Each path is "/", the package-qualified service name, "/" and the method name, the form gRPC
// uses for a call's path; a typo here reaches the node as an unknown method, not as a build error.
inline constexpr std::string_view kGetServiceInfo = "/vorn.rpc.LedgerService/GetServiceInfo";
inline constexpr std::string_view kGetObject = "/vorn.rpc.LedgerService/GetObject";
inline constexpr std::string_view kGetTransaction = "/vorn.rpc.LedgerService/GetTransaction";
inline constexpr std::string_view kGetCheckpoint = "/vorn.rpc.LedgerService/GetCheckpoint";
inline constexpr std::string_view kGetEpoch = "/vorn.rpc.LedgerService/GetEpoch";
// The StateService methods: balances, owned objects, targets and challenges.
inline constexpr std::string_view kGetBalance = "/vorn.rpc.StateService/GetBalance";
inline constexpr std::string_view kListOwnedObjects = "/vorn.rpc.StateService/ListOwnedObjects";
inline constexpr std::string_view kListTargets = "/vorn.rpc.StateService/ListTargets";
inline constexpr std::string_view kGetChallenge = "/vorn.rpc.StateService/GetChallenge";
inline constexpr std::string_view kListChallenges = "/vorn.rpc.StateService/ListChallenges";
// SubscriptionService holds only this method.
inline constexpr std::string_view kSubscribeCheckpoints = "/vorn.rpc.SubscriptionService/SubscribeCheckpoints";
// Both execution and simulation go to TransactionExecutionService.
inline constexpr std::string_view kExecuteTransaction = "/vorn.rpc.TransactionExecutionService/ExecuteTransaction";
inline constexpr std::string_view kSimulateTransaction = "/vorn.rpc.TransactionExecutionService/SimulateTransaction";

}  // namespace vorn::rpc::methods

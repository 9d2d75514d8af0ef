#pragma once
// The probe's messages, as the user reads them: written out here, never
// taken from the probe itself, so that the tests stay its oracle.

#include <cstdint>
#include <string>

namespace orva::testing::probe_messages {

inline constexpr char k_timed_out[] =
    "Le serveur n’a pas répondu à temps. Vérifiez votre connexion Internet.";
inline constexpr char k_unreachable[] =
    "Serveur injoignable. Vérifiez l’adresse et votre connexion Internet.";
inline constexpr char k_secure_failed[] = "Échec de la connexion sécurisée au serveur.";
inline constexpr char k_no_discovery[] =
    "Ce serveur répond mais ne fournit pas la découverte Orva. Vérifiez l’adresse.";
inline constexpr char k_not_orva[] = "Ce serveur n’est pas un Web Orva.";
inline constexpr char k_backend_down[] =
    "Le Web Orva répond, mais son service de données (Backend) est indisponible. "
    "Réessayez plus tard ou travaillez hors connexion.";

// All up within 2500 ms.
inline std::string quick_message(std::uint64_t latency_ms) {
    return "Connexion vérifiée en " + std::to_string(latency_ms) + " ms.";
}

// All up, but after more than 2500 ms.
inline std::string slow_message(std::uint64_t latency_ms) {
    return "Connexion vérifiée, mais lente (" + std::to_string(latency_ms) + " ms).";
}

} // namespace orva::testing::probe_messages

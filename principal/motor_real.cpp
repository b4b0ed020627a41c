/*
 * Joins the engine interface used by the window and the call handling to the free functions of the
 * SIP stack and the audio engine. Each method passes its arguments on and hands back the result
 * unchanged, with no check, lock or state of its own, so the ranges, error values and call order
 * are those of the functions behind it. The leading "::" is essential: inside a method the bare
 * name finds the method itself, which would call itself without end.
 */
#include "principal/interfaces.h"

#include "audio/audio.h"
#include "sip/extern_cliente_sip.h"
#include "sip/funciones_sip.h"
#include "sip/parser_sip.h"
#include "sip/tick_sip.h"
#include "sip/transporte_tls.h"

TTickSip TMotorReal::fs_tick(ISipEventos* eventos)
{
    return ::fs_tick(eventos);
}

int TMotorReal::fs_entrar(const TEntradaSip& entrada)
{
    return ::fs_entrar(entrada);
}

int TMotorReal::fs_salir()
{
    return ::fs_salir();
}

// callid and tam describe one buffer of the caller's, so tam must be its real size. The result is
// the call slot, negative when the call could not be placed.
int TMotorReal::llama(int nuser, const char* numero, int privado, char* callid, size_t tam)
{
    return ::llama(nuser, numero, privado, callid, tam);
}

int TMotorReal::contesta(int rio, const char* callid)
{
    return ::contesta(rio, callid);
}

int TMotorReal::corta(int rio, const char* callid)
{
    return ::corta(rio, callid);
}

// Works on the call, by slot and call id; poner_hold works on the sound, by audio line. A refusal
// by the far end arrives separately, in TControlLlamadas::EsperaRechazada.
int TMotorReal::pon_hold(int rio, const char* callid)
{
    return ::pon_hold(rio, callid);
}

int TMotorReal::quita_hold(int rio, const char* callid)
{
    return ::quita_hold(rio, callid);
}

int TMotorReal::orden_albuzon(int n)
{
    return ::orden_albuzon(n);
}

int TMotorReal::orden_nocontestar(int n)
{
    return ::orden_nocontestar(n);
}

int TMotorReal::orden_comunicar(int n)
{
    return ::orden_comunicar(n);
}

int TMotorReal::orden_desviar(int n, int extension)
{
    return ::orden_desviar(n, extension);
}

// The pointer is passed on without a copy, here and in the other text getters, so the text lasts
// only as long as the function behind it keeps it.
const char* TMotorReal::dame_ref_rio(int rio)
{
    return ::dame_ref_rio(rio);
}

const char* TMotorReal::dame_dnis_rio(int rio)
{
    return ::dame_dnis_rio(rio);
}

const char* TMotorReal::dame_ext_rio(int rio)
{
    return ::dame_ext_rio(rio);
}

int TMotorReal::dame_nuser_rio(int rio)
{
    return ::dame_nuser_rio(rio);
}

const char* TMotorReal::dame_callid_rio(int rio)
{
    return ::dame_callid_rio(rio);
}

const char* TMotorReal::fs_dame_tel_notify()
{
    return ::fs_dame_tel_notify();
}

const char* TMotorReal::fs_dame_ref_notify()
{
    return ::fs_dame_ref_notify();
}

const char* TMotorReal::fs_dame_user_notify()
{
    return ::fs_dame_user_notify();
}

int TMotorReal::fs_dame_bd(int n)
{
    return ::fs_dame_bd(n);
}

int TMotorReal::fs_dame_cuenta(int n)
{
    return ::fs_dame_cuenta(n);
}

int TMotorReal::fs_dame_cual(int n)
{
    return ::fs_dame_cual(n);
}

void TMotorReal::fs_usar_g722(int v)
{
    ::fs_usar_g722(v);
}

void TMotorReal::fs_usar_solo_g711(int v)
{
    ::fs_usar_solo_g711(v);
}

const char* TMotorReal::zIP()
{
    return ::zIP();
}

const char* TMotorReal::zMAC()
{
    return ::zMAC();
}

// Gives the audio line, 1 to 3, or a negative error. Callers keep the value in TLinea::audio and
// test its sign, so it must not be altered on the way.
int TMotorReal::audio_comienza(uint32_t ip, uint16_t puerto, uint16_t nuestro_puerto, int codec, int contador)
{
    return ::audio_comienza(ip, puerto, nuestro_puerto, codec, contador);
}

// Takes an audio line, not a call slot; the two are numbered apart, and both are plain int, so the
// compiler does not notice a mix-up.
int TMotorReal::audio_cierra(int l)
{
    return ::audio_cierra(l);
}

int TMotorReal::poner_hold(int l)
{
    return ::poner_hold(l);
}

// TControlLlamadas::AudioSegunEspera uses this one as the way back to normal sound, after a mute
// as well as after a hold.
int TMotorReal::quitar_hold(int l)
{
    return ::quitar_hold(l);
}

int TMotorReal::poner_mute(int l)
{
    return ::poner_mute(l);
}

int TMotorReal::quitar_mute(int l)
{
    return ::quitar_mute(l);
}

int TMotorReal::mandar_dtmf(char c)
{
    return ::mandar_dtmf(c);
}

int TMotorReal::grabar_en_fichero_in(const char* fichero)
{
    return ::grabar_en_fichero_in(fichero);
}

int TMotorReal::grabar_en_fichero_out(const char* fichero)
{
    return ::grabar_en_fichero_out(fichero);
}

int TMotorReal::establecer_canales_in(int ncanales)
{
    return ::establecer_canales_in(ncanales);
}

int TMotorReal::pasa_a_16KHz()
{
    return ::pasa_a_16KHz();
}

int TMotorReal::pasa_a_8KHz()
{
    return ::pasa_a_8KHz();
}

int TMotorReal::audio_frecuencia()
{
    return ::audio_frecuencia();
}

int TMotorReal::cancelar_eco(int c)
{
    return ::cancelar_eco(c);
}

int TMotorReal::reducir_ruido(int r)
{
    return ::reducir_ruido(r);
}

int TMotorReal::usar_jitter(int j)
{
    return ::usar_jitter(j);
}

int TMotorReal::subir_volumen(int v)
{
    return ::subir_volumen(v);
}

int TMotorReal::seleccionar_audio_dev_in(int dev_in)
{
    return ::seleccionar_audio_dev_in(dev_in);
}

int TMotorReal::seleccionar_audio_dev_out(int dev_out)
{
    return ::seleccionar_audio_dev_out(dev_out);
}

TEstadoDispositivos TMotorReal::audio_estado_dispositivos()
{
    return ::audio_estado_dispositivos();
}

void TMotorReal::audio_vigila_dispositivos()
{
    ::audio_vigila_dispositivos();
}

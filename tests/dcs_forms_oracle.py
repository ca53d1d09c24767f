"""A plain-Python transcription of the DCS vendor forms, written from their descriptions one
method at a time: the oracle that DcsForms must match dictionary for dictionary, key order,
texts, errors and warnings included."""

G_LATEX = (r"$u(s) = \mathrm{PidGain} \cdot \left(1 + \frac{1}{\mathrm{ResetTime} \cdot s} + "
           r"\mathrm{DGain} \cdot s\right) \cdot \left[\mathrm{SPT}(s) - y(s)\right]$")
M_LATEX = (r"$\mathrm{P} \cdot \left[1 + \mathrm{I} \cdot \frac{1}{s} + \frac{\mathrm{D} \cdot \mathrm{N}}"
           r"{1 + \frac{\mathrm{N}}{s}}\right]$")
ECS700_LATEX = (r"$u(s) = \frac{\mathrm{MVRange}}{\mathrm{SPRange}} \cdot \frac{100}{\mathrm{PB}} \cdot "
                r"\left(1 + \frac{1}{\mathrm{TI} \cdot s} + \frac{\mathrm{TD} \cdot s}{1 + \frac{\mathrm{TD}}"
                r"{\mathrm{KD}} \cdot s} \right) \cdot \left[\mathrm{SPT}(s) - y(s)\right]$")
PARALLEL_EQU = "P + I * (1/s) + D * N / (1 + N * (1/s))"
PARALLEL_LATEX = (r"$\mathrm{P} + \mathrm{I} \cdot \frac{1}{s} + \frac{\mathrm{D} \cdot \mathrm{N}}"
                  r"{1 + \mathrm{N} \cdot \frac{1}{s}}$")

# display name, method, type
TABLE = [
    ("ABB Bailey classical", "Bailey_classical", "Int B"),
    ("ABB Bailey non-int", "Bailey_non_int", "Nonint B"),
    ("DeltaV Series PID on E", "DeltaV_Series_PID_on_E", "Int A"),
    ("DeltaV Series PI on E, D on PV", "DeltaV_Series_PID_on_E", "Int B"),
    ("DeltaV Series I on E, PD on PV", "DeltaV_Series_PID_on_E", "Int C"),
    ("DeltaV Standard PID on E", "DeltaV_Standard_PID_on_E", "Nonint A"),
    ("DeltaV Standard PI on E, D on PV", "DeltaV_Standard_PID_on_E", "Nonint B"),
    ("DeltaV Standard I on E, PD on PV", "DeltaV_Standard_PID_on_E", "Nonint C"),
    ("Honeywell int A", "Honeywell_int_A", "Int A"),
    ("Honeywell int B", "Honeywell_int_A", "Int B"),
    ("Honeywell int C", "Honeywell_int_A", "Int C"),
    ("Honeywell non-int A", "Honeywell_nonint_A", "Nonint A"),
    ("Honeywell non-int B", "Honeywell_nonint_A", "Nonint B"),
    ("Honeywell non-int C", "Honeywell_nonint_A", "Nonint C"),
    ("Yokogawa Centum I-PD", "Yokogawa_Centum_PID", "Nonint C"),
    ("Yokogawa Centum PID", "Yokogawa_Centum_PID", "Nonint A"),
    ("Yokogawa Centum PI-D", "Yokogawa_Centum_PID", "Nonint B"),
    ("Siemens S7-200", "Siemens_S7_200", "Nonint A"),
    ("Foxboro int", "Foxboro_int", "Fox Int"),
    ("Foxboro non-int", "Foxboro_non_int", "Fox Nonint"),
    ("Supcon Standard", "Supcon_Standard", "Nonint A"),
    ("Supcon FW247", "Supcon_FW247", "Nonint C"),
    ("Supcon D On PV", "Supcon_Standard", "Nonint B"),
    ("Supcon ECS-700", "Supcon_ECS700", "Nonint A"),
    ("GuoDianZhiShen NT-Plus", "GuoDianZhiShen_NT_PLUS", "Nonint A"),
    ("Interacting A", "Interacting_A", "Int A"),
    ("Interacting B", "Interacting_A", "Int B"),
    ("Interacting C", "Interacting_A", "Int C"),
    ("Non-interacting A", "Non_interacting_A", "Nonint A"),
    ("Non-interacting B", "Non_interacting_A", "Nonint B"),
    ("Non-interacting C", "Non_interacting_A", "Nonint C"),
    ("Matlab Parallel(Discrete)", "Matlab_Parallel", "Nonint A"),
    ("Matlab Ideal(Discrete)", "Matlab_Ideal", "Nonint A"),
]
METHODS = list(dict.fromkeys(method for _, method, _ in TABLE))


def _minutes(ti, td, unit):
    if unit.lower().startswith("s"):
        ti = ti / 60
        td = td / 60
        unit = "m"
    return ti, td, " %s" % unit


class Forms:
    def __init__(self):
        self.adapters = {name: getattr(self, method) for name, method, _ in TABLE}

    def get_controller_type(self, dcstype):
        if type(dcstype) is not str:
            raise TypeError("dcstype must be str")
        if dcstype not in self.adapters:
            raise ValueError("Controller type '" + dcstype + "' not supported.")
        for name, _, t in TABLE:
            if dcstype == name:
                return t
        return None

    def calculate(self, dcstype, p, i, d, np, ni, nd, oprange, sprange, piOnly, unit):
        if dcstype not in self.adapters:
            return None
        if piOnly:
            p, i, d = np, ni, nd
        pid = self.adapters[dcstype](p, i, d, np, ni, nd, oprange, sprange, piOnly, unit)
        pid["pidstr"] = f"{pid['pname']} = {pid['pv']} \n"
        pid["pidstr"] += f"{pid['iname']} = {pid['iv']} \n"
        pid["pidstr"] += f"{pid['dname']} = {pid['dv']}"
        if "latex" not in pid:
            pid["latex"] = ""
        return pid

    # --- plain forms ---

    def Interacting_A(self, p, i, d, np, ni, nd, oprange, sprange, piOnly, unit):
        pid = {"pname": "K", "iname": "Ti", "dname": "Td"}
        pid["pv"] = "%.3f" % p
        pid["iv"] = f"{i:.3f} {unit}"
        pid["dv"] = "0 %s" % unit if piOnly else f"{d:.3f} {unit}"
        return pid

    def DeltaV_Series_PID_on_E(self, p, i, d, np, ni, nd, oprange, sprange, piOnly, unit):
        pid = {"pname": "Gain", "iname": "Tr", "dname": "Td"}
        pid["pv"] = "%.3f" % p
        pid["iv"] = f"{i:.3f} {unit}"
        pid["dv"] = "0 %s" % unit if piOnly else f"{d:.3f} {unit}"
        return pid

    def DeltaV_Standard_PID_on_E(self, p, i, d, np, ni, nd, oprange, sprange, piOnly, unit):
        pid = {"pname": "Gain", "iname": "Tr", "dname": "Td"}
        pid["pv"] = "%.3f" % np
        pid["iv"] = f"{ni:.3f} {unit}"
        pid["dv"] = "0 %s" % unit if piOnly else f"{nd:.3f} {unit}"
        return pid

    def Siemens_S7_200(self, p, i, d, np, ni, nd, oprange, sprange, piOnly, unit):
        pid = {"pname": "Kc", "iname": "Ti", "dname": "Td"}
        pid["pv"] = "%.3f" % np
        pid["iv"] = f"{ni:.3f} {unit}"
        pid["dv"] = "0 %s" % unit if piOnly else f"{nd:.3f} {unit}"
        return pid

    def Non_interacting_A(self, p, i, d, np, ni, nd, oprange, sprange, piOnly, unit):
        pid = {"pname": "K", "iname": "Ti", "dname": "Td"}
        pid["pv"] = "%.3f" % np
        pid["iv"] = f"{ni:.3f} {unit}"
        pid["dv"] = "0 %s" % unit if piOnly else f"{nd:.3f} {unit}"
        return pid

    def GuoDianZhiShen_NT_PLUS(self, p, i, d, np, ni, nd, oprange, sprange, piOnly, unit):
        pid = {"pname": "PidGain", "iname": "ResetTime", "dname": "DGain"}
        pid["pv"] = "%.3f" % np
        pid["iv"] = f"{ni:.3f} {unit}"
        pid["latex"] = G_LATEX
        pid["dv"] = "0 %s" % unit if piOnly else f"{nd:.3f} {unit}"
        return pid

    def Matlab_Ideal(self, p, i, d, np, ni, nd, oprange, sprange, piOnly, unit):
        pid = {"pname": "P", "iname": "I", "dname": "D"}
        pid["pv"] = "%.3f" % np
        rate = 1 / ni
        pid["iv"] = f"{rate:.3f} {unit}"
        pid["latex"] = M_LATEX
        pid["dv"] = "0 %s" % unit if piOnly else f"{nd:.3f} {unit}"
        return pid

    # --- scaled forms ---

    def Foxboro_int(self, p, i, d, np, ni, nd, oprange, sprange, piOnly, unit):
        pb = 100 / (p * sprange / oprange)
        pid = {"pname": "PBAND", "iname": "INT", "dname": "DERIV"}
        pid["pv"] = "%.3f" % pb
        pid["iv"] = f"{i:.3f} {unit}"
        pid["dv"] = "0 %s" % unit if piOnly else f"{d:.3f} {unit}"
        return pid

    def Foxboro_non_int(self, p, i, d, np, ni, nd, oprange, sprange, piOnly, unit):
        pb = 100 / (np * sprange / oprange)
        pid = {"pname": "PBAND", "iname": "INT", "dname": "DERIV"}
        pid["pv"] = "%.3f" % pb
        pid["iv"] = f"{ni:.3f} {unit}"
        pid["dv"] = "0 %s" % unit if piOnly else f"{nd:.3f} {unit}"
        return pid

    def Supcon_ECS700(self, p, i, d, np, ni, nd, oprange, sprange, piOnly, unit):
        pb = 100 / (np * sprange / oprange)
        pid = {"pname": "PB", "iname": "TI", "dname": "TD"}
        pid["pv"] = "%.3f" % pb
        pid["iv"] = f"{ni:.3f} {unit}"
        pid["latex"] = ECS700_LATEX
        pid["dv"] = "0 %s" % unit if piOnly else f"{nd:.3f} {unit}"
        return pid

    def Yokogawa_Centum_PID(self, p, i, d, np, ni, nd, oprange, sprange, piOnly, unit):
        pb = 100 / (np * sprange / oprange)
        pid = {"pname": "PB", "iname": "TI", "dname": "TD"}
        pid["pv"] = "%.3f" % pb
        pid["iv"] = f"{ni:.3f} {unit}"
        pid["dv"] = "0 %s" % unit if piOnly else f"{nd:.3f} {unit}"
        return pid

    def Matlab_Parallel(self, p, i, d, np, ni, nd, oprange, sprange, piOnly, unit):
        P = np
        I = (1 / ni) / np
        D = nd * np
        pid = {"pname": "P", "iname": "I", "dname": "D"}
        pid["pv"] = "%.3f" % P
        pid["iv"] = f"{I:.3f} {unit}"
        pid["pidequ"] = PARALLEL_EQU
        pid["latex"] = PARALLEL_LATEX
        pid["dv"] = "0 %s" % unit if piOnly else f"{D:.3f} {unit}"
        return pid

    def Supcon_FW247(self, p, i, d, np, ni, nd, oprange, sprange, piOnly, unit):
        ti = 10 * ni
        td = 10 * nd
        pid = {"pname": "K", "iname": "Ti", "dname": "Td"}
        pid["pv"] = "%.3f" % np
        pid["iv"] = f"{ti:.3f} {unit}"
        pid["dv"] = "0 %s" % unit if piOnly else f"{td:.3f} {unit}"
        return pid

    def Supcon_Standard(self, p, i, d, np, ni, nd, oprange, sprange, piOnly, unit):
        ti = abs(10 * ni / np)
        td = abs(10 * nd * np)
        k = np / 2
        pid = {"pname": "K", "iname": "Ti", "dname": "Td"}
        pid["pv"] = "%.3f" % k
        pid["iv"] = f"{ti:.3f} 0.1Sec"
        pid["dv"] = "0 %s" % "0.1Sec" if piOnly else f"{td:.3f} 0.1Sec"
        return pid

    # --- minute-based forms ---

    def Bailey_classical(self, p, i, d, np, ni, nd, oprange, sprange, piOnly, unit):
        pid = {"pname": "Kp", "iname": "Ki", "dname": "Kd"}
        ti, td, unit = _minutes(i, d, unit)
        ki = 1 / ti
        pid["pv"] = "%.3f/K" % p
        pid["iv"] = f"{ki:.3f} {unit} [reset/min]"
        pid["dv"] = "0 %s [min]" % unit if piOnly else f"{td:.3f} {unit} [min]"
        return pid

    def Bailey_non_int(self, p, i, d, np, ni, nd, oprange, sprange, piOnly, unit):
        pid = {"pname": "Kp", "iname": "Ki", "dname": "Kd"}
        ti, td, unit = _minutes(ni, nd, unit)
        ki = np / ti
        kd = np * td
        pid["pv"] = "%.3f/K" % np
        pid["iv"] = f"{ki:.3f} {unit} /K[reset/min]"
        pid["dv"] = "0 %s /K[min]" % unit if piOnly else f"{kd:.3f} {unit} /K[min]"
        return pid

    def Honeywell_int_A(self, p, i, d, np, ni, nd, oprange, sprange, piOnly, unit):
        pid = {"pname": "K", "iname": "T1", "dname": "T2"}
        k = p * sprange / oprange
        ti, td, unit = _minutes(i, d, unit)
        t1 = 1 / ti
        pid["pv"] = "%.3f" % k
        pid["iv"] = f"{t1:.3f} {unit}"
        pid["dv"] = "0 %s" % unit if piOnly else f"{td:.3f} {unit}"
        return pid

    def Honeywell_nonint_A(self, p, i, d, np, ni, nd, oprange, sprange, piOnly, unit):
        pid = {"pname": "K", "iname": "T1", "dname": "T2"}
        k = np * sprange / oprange
        ti, td, unit = _minutes(ni, nd, unit)
        pid["pv"] = "%.3f" % k
        pid["iv"] = f"{ti:.3f} {unit}"
        pid["dv"] = "0 %s" % unit if piOnly else f"{td:.3f} {unit}"
        return pid

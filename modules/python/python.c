/*
 * python.dll: the functions of the Python scripts (*.py) that lie in the
 * module folders, each declared with @kartina.function("Name") from the
 * small kartina package this module carries (see docs/python.md).
 *
 * The names are read from the scripts' text when the module loads, so the
 * interpreter starts only at the first call of one of them. A call hands the
 * function the picture's own rows as a NumPy array (no copy). A script is
 * run again when it has changed since it was last run.
 */
#define _GNU_SOURCE
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <dirent.h>
#include <dlfcn.h>
#include <iconv.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "kartina_module.h"
#include "kartina_package.h" /* kKartinaPackage: kartina.py's text */

enum { kMaxScripts = 256 };

typedef struct {
    char path[4096];
    long long loadedMtime; /* -1: not run yet */
    long long loadedSize;
} Script;

typedef struct {
    char name[KARTINA_MAX_NAME + 1]; /* Windows-1251, as listed */
    char utf8[1024];                 /* as the script declares it */
    int script;
} Function;

static Script gScripts[kMaxScripts];
static int gScriptCount;
static Function gFunctions[KARTINA_MAX_FUNCTIONS];
static int gFunctionCount;
static int gStarted;    /* the interpreter runs */
static int gUsable = 1; /* 0: it cannot (NumPy missing, say) */

static void Tell(const char *what, const char *detail) {
    fprintf(stderr, "python.dll: %s%s%s\n", what, detail ? ": " : "", detail ? detail : "");
}

/* ---- names, read from the scripts' text ---- */

static int ToCp1251(const char *utf8, char *out, size_t room) {
    iconv_t cd = iconv_open("CP1251", "UTF-8");
    if (cd == (iconv_t)-1) return 0;
    char *in = (char *)utf8, *to = out;
    size_t inLeft = strlen(utf8), outLeft = room - 1;
    size_t rc = iconv(cd, &in, &inLeft, &to, &outLeft);
    iconv_close(cd);
    if (rc == (size_t)-1 || inLeft != 0) return 0;
    *to = 0;
    return 1;
}

/* The string literal at p (after optional blanks), unescaped for \\ and the
   quote; its end, or NULL. */
static const char *Literal(const char *p, char *out, size_t room) {
    while (*p == ' ' || *p == '\t') ++p;
    if (*p != '"' && *p != '\'') return NULL;
    char quote = *p++;
    size_t n = 0;
    for (; *p && *p != quote && *p != '\n'; ++p) {
        if (*p == '\\' && (p[1] == quote || p[1] == '\\')) ++p;
        if (n + 1 >= room) return NULL;
        out[n++] = *p;
    }
    if (*p != quote) return NULL;
    out[n] = 0;
    return p + 1;
}

static void ReadNames(int script) {
    FILE *in = fopen(gScripts[script].path, "r");
    if (!in) return;
    char line[8192];
    while (fgets(line, sizeof line, in)) {
        const char *at = strstr(line, "@kartina.function(");
        if (!at) continue;
        const char *p = line;
        while (*p == ' ' || *p == '\t') ++p;
        if (p != at) continue; /* a decorator stands first on its line */
        Function f;
        memset(&f, 0, sizeof f);
        if (!Literal(at + strlen("@kartina.function("), f.utf8, sizeof f.utf8)) continue;
        if (!ToCp1251(f.utf8, f.name, sizeof f.name)) {
            char reason[1200];
            snprintf(reason, sizeof reason,
                     "%s: the name \"%s\" cannot be written in Windows-1251 or is longer than %d bytes; skipped",
                     gScripts[script].path, f.utf8, KARTINA_MAX_NAME);
            Tell(reason, NULL);
            continue;
        }
        if (gFunctionCount == KARTINA_MAX_FUNCTIONS) {
            Tell("more functions than a module may offer; the rest are skipped", gScripts[script].path);
            break;
        }
        f.script = script;
        gFunctions[gFunctionCount++] = f;
    }
    fclose(in);
}

static int ByName(const void *a, const void *b) { return strcmp(*(char *const *)a, *(char *const *)b); }

static void AddFolder(const char *folder) {
    DIR *dir = opendir(folder);
    if (!dir) return;
    char *names[kMaxScripts];
    int count = 0;
    struct dirent *e;
    while ((e = readdir(dir)) && count < kMaxScripts) {
        size_t n = strlen(e->d_name);
        if (n > 3 && strcmp(e->d_name + n - 3, ".py") == 0) names[count++] = strdup(e->d_name);
    }
    closedir(dir);
    qsort(names, (size_t)count, sizeof names[0], ByName);
    for (int i = 0; i < count; ++i) {
        if (gScriptCount < kMaxScripts) {
            Script *s = &gScripts[gScriptCount];
            snprintf(s->path, sizeof s->path, "%s%s%s", folder, folder[strlen(folder) - 1] == '/' ? "" : "/", names[i]);
            s->loadedMtime = -1;
            ReadNames(gScriptCount++);
        }
        free(names[i]);
    }
}

/* The module folders the program names (KARTINA_MODULE_FOLDERS), else this
   module's own. */
static void FindScripts(void) {
    const char *folders = getenv("KARTINA_MODULE_FOLDERS");
    char own[4096] = "";
    Dl_info info;
    if (dladdr((void *)&Function_1, &info) && info.dli_fname) {
        snprintf(own, sizeof own, "%s", info.dli_fname);
        char *slash = strrchr(own, '/');
        if (slash) slash[1] = 0;
    }
    if (!folders || !*folders) {
        if (*own) AddFolder(own);
        return;
    }
    char *list = strdup(folders);
    for (char *save = NULL, *f = strtok_r(list, ":", &save); f; f = strtok_r(NULL, ":", &save))
        if (*f == '/') AddFolder(f);
    free(list);
}

/* Whether NumPy can be imported, told without starting the interpreter: a
   numpy package in one of the places Python looks. */
static int NumpyLooksInstalled(void) {
    char candidates[8][4096];
    int n = 0;
    const char *path = getenv("PYTHONPATH");
    if (path && *path) {
        char *list = strdup(path);
        for (char *save = NULL, *f = strtok_r(list, ":", &save); f && n < 4; f = strtok_r(NULL, ":", &save))
            snprintf(candidates[n++], sizeof candidates[0], "%s/numpy/__init__.py", f);
        free(list);
    }
    const char *venv = getenv("VIRTUAL_ENV");
    if (venv)
        snprintf(candidates[n++], sizeof candidates[0], "%s/lib/python%d.%d/site-packages/numpy/__init__.py", venv,
                 PY_MAJOR_VERSION, PY_MINOR_VERSION);
    snprintf(candidates[n++], sizeof candidates[0], "/usr/lib/python3/dist-packages/numpy/__init__.py");
    snprintf(candidates[n++], sizeof candidates[0], "/usr/local/lib/python%d.%d/dist-packages/numpy/__init__.py",
             PY_MAJOR_VERSION, PY_MINOR_VERSION);
    const char *home = getenv("HOME");
    if (home)
        snprintf(candidates[n++], sizeof candidates[0], "%s/.local/lib/python%d.%d/site-packages/numpy/__init__.py",
                 home, PY_MAJOR_VERSION, PY_MINOR_VERSION);
    struct stat st;
    for (int i = 0; i < n; ++i)
        if (stat(candidates[i], &st) == 0) return 1;
    return 0;
}

static int gNamesRead;

static void ReadAllNames(void) {
    if (gNamesRead) return;
    gNamesRead = 1;
    FindScripts();
    if (gFunctionCount > 0 && !NumpyLooksInstalled()) {
        Tell("NumPy is not installed (Debian: python3-numpy), so the scripts' functions are not offered", NULL);
        gFunctionCount = 0;
        gUsable = 0;
    }
}

KARTINA_EXPORT uint32_t KARTINA_CALL Function_1(void) {
    ReadAllNames();
    return (uint32_t)gFunctionCount;
}

KARTINA_EXPORT const char *KARTINA_CALL Function_2(uint8_t n) {
    return n >= 1 && n <= gFunctionCount ? gFunctions[n - 1].name : NULL;
}

/* ---- the interpreter ---- */

static PyObject *gPackage; /* the kartina module */

static int Start(void) {
    if (gStarted) return gUsable;
    gStarted = 1;
    /* NumPy's own libraries look for the interpreter's symbols in the
       process's global scope, which a module loaded locally does not join. */
    char library[64];
    snprintf(library, sizeof library, "libpython%d.%d.so.1.0", PY_MAJOR_VERSION, PY_MINOR_VERSION);
    dlopen(library, RTLD_NOW | RTLD_GLOBAL | RTLD_NOLOAD);
    PyConfig config;
    PyConfig_InitPythonConfig(&config);
    config.install_signal_handlers = 0; /* the worker's signals stay its own */
    config.parse_argv = 0;
    PyStatus status = Py_InitializeFromConfig(&config);
    PyConfig_Clear(&config);
    if (PyStatus_Exception(status)) {
        Tell("Python does not start", status.err_msg);
        gUsable = 0;
        return 0;
    }
    gPackage = PyImport_AddModule("kartina"); /* borrowed; sys.modules holds it */
    if (gPackage) Py_INCREF(gPackage);
    PyObject *globals = gPackage ? PyModule_GetDict(gPackage) : NULL;
    PyObject *ran = globals ? PyRun_String(kKartinaPackage, Py_file_input, globals, globals) : NULL;
    if (!ran) {
        PyErr_Print();
        gUsable = 0;
        return 0;
    }
    Py_DECREF(ran);
    PyObject *numpy = PyImport_ImportModule("numpy");
    if (!numpy) {
        PyErr_Print();
        Tell("NumPy cannot be imported, so the scripts' functions cannot run", NULL);
        gUsable = 0;
        return 0;
    }
    Py_DECREF(numpy);
    return 1;
}

/* What the scripts printed, and tracebacks, are written out at once: the
   worker lives on between calls. */
static void FlushStreams(void) {
    const char *names[] = {"stderr", "stdout"};
    for (int i = 0; i < 2; ++i) {
        PyObject *stream = PySys_GetObject(names[i]); /* borrowed */
        if (!stream || stream == Py_None) continue;
        PyObject *done = PyObject_CallMethod(stream, "flush", NULL);
        if (!done) PyErr_Clear();
        Py_XDECREF(done);
    }
}

/* Runs the script (again) when it has changed since it last ran. */
static int Refresh(int index) {
    Script *s = &gScripts[index];
    struct stat st;
    if (stat(s->path, &st) != 0) {
        Tell("the script is gone", s->path);
        return 0;
    }
    long long mtime = (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    if (s->loadedMtime == mtime && s->loadedSize == (long long)st.st_size) return 1;
    FILE *in = fopen(s->path, "r");
    if (!in) {
        Tell("the script cannot be read", s->path);
        return 0;
    }
    PyObject *globals = PyDict_New();
    PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
    PyObject *file = PyUnicode_DecodeFSDefault(s->path);
    PyDict_SetItemString(globals, "__file__", file);
    Py_XDECREF(file);
    PyObject *name = PyUnicode_FromString("__kartina_script__");
    PyDict_SetItemString(globals, "__name__", name);
    Py_XDECREF(name);
    PyObject *ran = PyRun_FileEx(in, s->path, Py_file_input, globals, globals, 1);
    Py_DECREF(globals);
    if (!ran) {
        PyErr_Print();
        return 0;
    }
    Py_DECREF(ran);
    s->loadedMtime = mtime;
    s->loadedSize = (long long)st.st_size;
    return 1;
}

/* Copies a (height, width, 4) uint8 array into a new picture. */
static KartinaPicture *MadeFrom(PyObject *array, KartinaPicture *like) {
    Py_buffer view;
    if (PyObject_GetBuffer(array, &view, PyBUF_C_CONTIGUOUS | PyBUF_ND) != 0) return NULL;
    KartinaPicture *made = NULL;
    if (view.ndim == 3 && view.shape[2] == 4 && view.itemsize == 1 && view.shape[0] <= INT32_MAX &&
        view.shape[1] <= INT32_MAX) {
        int32_t h = (int32_t)view.shape[0], w = (int32_t)view.shape[1];
        made = like->ops->create(w, h);
        for (int32_t y = 0; made && y < h; ++y)
            memcpy(made->ops->row(made, y), (const char *)view.buf + (size_t)y * (size_t)w * 4, (size_t)w * 4);
    }
    PyBuffer_Release(&view);
    return made;
}

static void Call(int n, int32_t l, int32_t t, int32_t r, int32_t b, uint32_t c, KartinaPicture **p);

static void Run(int n, int32_t l, int32_t t, int32_t r, int32_t b, uint32_t c, KartinaPicture **p) {
    Call(n, l, t, r, b, c, p);
    if (gStarted && gUsable) FlushStreams();
}

static void Call(int n, int32_t l, int32_t t, int32_t r, int32_t b, uint32_t c, KartinaPicture **p) {
    KartinaPicture *picture = *p;
    const Function *f = &gFunctions[n - 1];
    /* Anything but a live picture left in *p makes the run fail. */
    *p = NULL;
    if (!picture || !Start() || !Refresh(f->script)) return;
    int32_t w = picture->ops->width(picture), h = picture->ops->height(picture);
    if (w <= 0 || h <= 0) return;
    PyObject *memory =
        PyMemoryView_FromMemory((char *)picture->ops->row(picture, 0), (Py_ssize_t)w * h * 4, PyBUF_WRITE);
    PyObject *colour = (c >> 24) == 0 ? Py_BuildValue("(III)", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF)
                                      : (Py_INCREF(Py_None), Py_None);
    PyObject *result = PyObject_CallMethod(gPackage, "_run", "sOii(iiii)O", f->utf8, memory, w, h, l, t, r, b, colour);
    Py_XDECREF(colour);
    if (memory) {
        /* The function's own exception waits while the view is let go. */
        PyObject *type, *value, *trace;
        PyErr_Fetch(&type, &value, &trace);
        PyObject *released = PyObject_CallMethod(memory, "release", NULL);
        if (!released) PyErr_Clear(); /* the script kept a view: it dies with this call's memory */
        Py_XDECREF(released);
        Py_DECREF(memory);
        PyErr_Restore(type, value, trace);
    }
    if (!result) {
        PyErr_Print();
        return;
    }
    if (result == Py_None) {
        *p = picture;
    } else {
        KartinaPicture *made = MadeFrom(result, picture);
        if (made) {
            picture->ops->destroy(picture);
            *p = made;
        } else {
            if (PyErr_Occurred()) PyErr_Print();
            Tell("the picture the function gave back could not be made", f->utf8);
        }
    }
    Py_DECREF(result);
}

#define PROC(n)                                                                                            \
    KARTINA_EXPORT void KARTINA_CALL Procedure_##n(int32_t l, int32_t t, int32_t r, int32_t b, uint32_t c, \
                                                   KartinaPicture **p) {                                   \
        if (n <= gFunctionCount) Run(n, l, t, r, b, c, p);                                                 \
    }
PROC(1)
PROC(2) PROC(3) PROC(4) PROC(5) PROC(6) PROC(7) PROC(8) PROC(9) PROC(10) PROC(11) PROC(12) PROC(13) PROC(14) PROC(15)
    PROC(16) PROC(17) PROC(18) PROC(19) PROC(20) PROC(21) PROC(22) PROC(23) PROC(24) PROC(25) PROC(26) PROC(27) PROC(28)
        PROC(29) PROC(30) PROC(31) PROC(32) PROC(33) PROC(34) PROC(35) PROC(36) PROC(37) PROC(38) PROC(39) PROC(40)
            PROC(41) PROC(42) PROC(43) PROC(44) PROC(45) PROC(46) PROC(47) PROC(48) PROC(49) PROC(50) PROC(51) PROC(52)
                PROC(53) PROC(54) PROC(55) PROC(56) PROC(57) PROC(58) PROC(59) PROC(60) PROC(61) PROC(62) PROC(63)
                    PROC(64)

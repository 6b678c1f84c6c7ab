// Typefaces, font instances, the font device and path, and the font dump.
#include "engine/font.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/cache.h"
#include "engine/frame.h"
#include "engine/gstate.h"
#include "engine/shape.h"
#include "engine/show.h"

// Typefaces sit on one linked list, and each owns its copied names, a 256-slot glyph table and a
// chain of instances, one per distinct matrix, paint type and stroke width. SPSdefinefont checks a
// description, copies it, builds the default instance and only then links the typeface. Setting a
// font merely stores values in the graphics state; SPS_currentfontinstance later finds or makes
// the instance that matches them. SPS_init_font has to run first, since it resets the list and
// creates the work shape, and SPS_free_font takes it all down.
SPSdumpwriter SPS_fontdump_writer = nullptr;

namespace {

// ------------------------------------------------------------------ state

SPStypeface* typefaces;  // newest first
char* fontpath;
SPSshape* workshape;

// ----------------------------------------------------------------- helpers

char* copy_text(const char* text) noexcept
{
    size_t n = std::strlen(text) + 1;
    char* p = static_cast<char*>(SPS_MALLOC(n));
    if (p)
        std::memcpy(p, text, n);
    return p;
}

void free_text(const char* text) noexcept
{
    if (text)
        SPS_FREE(const_cast<char*>(text));
}

SPSfontinstance* fail_null(int code) noexcept
{
    SPS_seterror(code);
    return nullptr;
}

// The structural checks of a description, before anything is allocated.
bool desc_valid(const SPSfontdesc* d)
{
    switch (d->fonttype) {
    case SPS_FONTTYPE_DEVICE:
    case SPS_FONTTYPE_COMPOSITE:
    case SPS_FONTTYPE_1:
    case SPS_FONTTYPE_3: break;
    // An unlisted FontType never reaches the tests below: panic raises instead of returning. The
    // other failures return false, which SPSdefinefont turns into code 7.
    default: panic("SPSdefinefont: can't handle FontType %d.\n", d->fonttype);
    }
    if ((d->painttype != 0 && d->painttype != 2) || (d->wmode != 0 && d->wmode != 1))
        return false;
    // Every shown or deleted typeface calls slots 1 and 4; a table without
    // them would be called through a null pointer.
    if (!d->procs || !d->procs->prepare || !d->procs->release)
        return false;
    // A descendant count of 0 passes, but a negative one does not. The array must be present even
    // for an empty font, and map types 2 to 6 are accepted.
    if (d->fonttype == SPS_FONTTYPE_COMPOSITE &&
        (!d->descendants || d->fmaptype < 2 || d->fmaptype > 6 || d->descendantcount < 0))
        return false;
    // Only Type 3 fonts must bring a build procedure; the other types may leave that slot null.
    return d->fonttype != SPS_FONTTYPE_3 || d->procs->build;
}

void dump(const char* format, ...) noexcept __attribute__((format(printf, 1, 2)));
// Text longer than 1023 characters is cut off by the buffer. The fallback passes the finished text
// as an argument to "%s", so a percent sign in a font name is not read as a format.
void dump(const char* format, ...) noexcept
{
    char text[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    if (SPS_fontdump_writer)
        SPS_fontdump_writer(text);
    else
        SPS_warning("%s", text);
}

}  // namespace

// -------------------------------------------------------------- life cycle

int SPS_init_font()
{
    SPS_init_show();
    typefaces = nullptr;
    fontpath = nullptr;
    workshape = SPSnewshape();
    return workshape ? 0 : -1;
}

void SPS_free_font()
{
    free_text(fontpath);
    fontpath = nullptr;
    // The head moves on before the typeface is deleted, because SPS_deletetypeface does not
    // unlink. If a release procedure raises, the list therefore no longer holds the freed record.
    while (typefaces) {
        SPStypeface* t = typefaces;
        typefaces = t->next;
        SPS_deletetypeface(t);
    }
    SPS_freeallcache();
    SPSdeleteshape(workshape);
    workshape = nullptr;
}

SPSshape* SPS_font_workshape() noexcept { return workshape; }

// ------------------------------------------------------- font device, path

int SPS_setfontdevice(SPSfontdevice* fontdevice) noexcept
{
    SPS_gstate.fontdevice = fontdevice;
    return 0;
}

// The old copy is freed before the new text is read, so the argument must not be the pointer that
// SPS_currentfontpath handed out.
int SPS_setfontpath(const char* text) noexcept
{
    free_text(fontpath);
    fontpath = nullptr;
    if (!text)
        return 0;
    fontpath = copy_text(text);
    if (!fontpath) {
        SPS_seterror(SPS_EVMERROR);
        return -1;
    }
    return 0;
}

const char* SPS_currentfontpath() noexcept { return fontpath; }

// ---------------------------------------------------------------- typefaces

SPSfontinstance* SPSdefinefont(const char* lookupname, const SPSfontdesc* desc)
{
    if (!desc_valid(desc))
        return fail_null(SPS_EINVALIDFONT);
    auto* t = static_cast<SPStypeface*>(SPS_MALLOC(sizeof(SPStypeface)));
    if (!t)
        return fail_null(SPS_EVMERROR);
    std::memset(t, 0, sizeof *t);
    // Copies just the description part of the record; the engine's links behind it keep the zeros
    // from the memset, which the failure path relies on to tell what was allocated.
    static_cast<SPSfontdesc&>(*t) = *desc;
    // Until the typeface has its own copy this must be null, or a failure would make
    // SPS_deletetypeface free the maker's string.
    t->fontname = nullptr;
    t->direct = static_cast<SPScachechar**>(SPS_MALLOC(256 * sizeof(SPScachechar*)));
    bool ok = t->direct != nullptr;
    if (ok)
        std::memset(t->direct, 0, 256 * sizeof(SPScachechar*));
    if (ok && lookupname)
        ok = (t->lookupname = copy_text(lookupname)) != nullptr;
    if (ok && desc->fontname)
        ok = (t->fontname = copy_text(desc->fontname)) != nullptr;
    if (ok)
        t->defaultinstance =
            SPS_findfontinstance(t, &t->fontmatrix, t->painttype, t->strokewidth);
    // The typeface is not on the list yet, so deleting it here leaves no dangling link. Its
    // release procedure runs even for this half-built record.
    if (!ok || !t->defaultinstance) {
        SPS_deletetypeface(t);
        return fail_null(SPS_EVMERROR);
    }
    // Linked before the maker's defined procedure runs, so that procedure can already find the
    // typeface by name, and the typeface stays on the list if it raises.
    t->next = typefaces;
    typefaces = t;
    if (t->procs->defined)
        t->procs->defined(t);
    return t->defaultinstance;
}

// The typeface owns the result, which lives until SPS_deletetypeface. Asking twice with the same
// four values gives the same pointer, while a stroke width of 1.0 against 1.5 makes two instances,
// since widths are compared exactly.
SPSfontinstance* SPS_findfontinstance(SPStypeface* typeface, const SPSmatrix* matrix,
                                      int painttype, double strokewidth) noexcept
{
    for (SPSfontinstance* i = typeface->instances; i; i = i->next)
        if (SPS_matrix_equal(&i->matrix, matrix) && i->painttype == painttype &&
            i->strokewidth == strokewidth)
            return i;
    auto* i = static_cast<SPSfontinstance*>(SPS_MALLOC(sizeof(SPSfontinstance)));
    if (!i)
        return fail_null(SPS_EVMERROR);
    *i = SPSfontinstance{typeface->instances, *matrix, painttype, strokewidth, typeface, 0};
    typeface->instances = i;
    return i;
}

SPSfontinstance* SPS_currentfontinstance() noexcept
{
    const SPSgstate* g = &SPS_gstate;
    if (!g->font)
        return fail_null(SPS_EINVALIDFONT);
    return SPS_findfontinstance(g->font, &g->fontmatrix, g->painttype, g->strokewidth);
}

int SPS_setfont(SPStypeface* typeface, const SPSmatrix* matrix, int painttype,
                double strokewidth) noexcept
{
    SPSgstate* g = &SPS_gstate;
    g->font = typeface;
    g->fontmatrix = *matrix;
    g->painttype = painttype;
    g->strokewidth = strokewidth;
    return 0;
}

int SPS_setrootfont(SPStypeface* typeface, const SPSmatrix* matrix, int painttype,
                    double strokewidth) noexcept
{
    SPSgstate* g = &SPS_gstate;
    g->rootfont = typeface;
    g->rootfontmatrix = *matrix;
    g->rootpainttype = painttype;
    g->rootstrokewidth = strokewidth;
    return 0;
}

// The walk starts at the newest typeface, so a second definition under a name hides the first.
// Typefaces without a lookup name are passed over, and the font device is asked only when nothing
// on the list matches.
SPSfontinstance* SPS_devicefindfont(const char* name)
{
    for (SPStypeface* t = typefaces; t; t = t->next)
        if (t->lookupname && std::strcmp(t->lookupname, name) == 0)
            return t->defaultinstance;
    const SPSfontdevice* fd = SPS_gstate.fontdevice;
    SPSfontinstance* found =
        fd && fd->procs && fd->procs->findfont ? fd->procs->findfont(name) : nullptr;
    return found ? found : fail_null(SPS_EINVALIDFONT);
}

int SPS_setsecondname(SPStypeface* typeface, const char* name) noexcept
{
    if (typeface->secondname)
        return 0;
    typeface->secondname = copy_text(name);
    if (!typeface->secondname) {
        SPS_seterror(SPS_EVMERROR);
        return -1;
    }
    return 0;
}

int SPS_marktypeface(SPStypeface* typeface) noexcept
{
    typeface->flags |= 1;
    if (typeface->defaultinstance)
        typeface->defaultinstance->flags |= 1;
    // Only the descendant instances get the mark here, not their typefaces. With a count of 3 the
    // loop visits entries 2, 1 and 0, and null entries are skipped.
    if (typeface->fonttype == SPS_FONTTYPE_COMPOSITE && typeface->descendants)
        for (int32_t k = typeface->descendantcount; k-- > 0;)
            if (typeface->descendants[k])
                typeface->descendants[k]->flags |= 1;
    return 0;
}

// Names, glyph table, cache and instances go first and the record itself last, because the release
// procedure still receives the typeface. By then its instance list is empty and its name pointers
// must not be read.
void SPS_deletetypeface(SPStypeface* typeface)
{
    free_text(typeface->fontname);
    free_text(typeface->lookupname);
    free_text(typeface->secondname);
    if (typeface->direct)
        SPS_FREE(typeface->direct);
    typeface->direct = nullptr;
    SPS_freefontcache(typeface);
    for (SPSfontinstance* i = typeface->instances; i;) {
        // The link is read before the instance is freed, since it lies inside that block.
        SPSfontinstance* next = i->next;
        SPS_FREE(i);
        i = next;
    }
    typeface->instances = nullptr;
    // Freed even when the release procedure raises: the maker's record is
    // its own to lose.
    struct Free {
        SPStypeface* t;
        ~Free() { SPS_FREE(t); }
    } guard{typeface};
    typeface->procs->release(typeface);
}

SPStypeface* SPS_typefaces() noexcept { return typefaces; }

// --------------------------------------------------------------------- dump

void SPS_dumpfont() noexcept
{
    for (SPStypeface* t = typefaces; t; t = t->next) {
        dump("Typeface: %s\n", t->lookupname ? t->lookupname
                               : t->fontname  ? t->fontname
                                              : "(unnamed)");
        for (SPSfontinstance* i = t->instances; i; i = i->next) {
            const SPSmatrix& m = i->matrix;
            dump("    Font: FTM: [ %g %g %g %g %g %g ]\n", m.a, m.b, m.c, m.d, m.tx, m.ty);
            dump("          PaintType: %d\n", i->painttype);
            dump("          StrokeWidth: %g\n", i->strokewidth);
        }
        SPS_dumpcache(t);
    }
}

#!/usr/bin/python3
"""Fails when a coroutine body keeps a thread-local's address across a suspension.

Usage: coroutine_tls_scan.py MODULE.so (a module linked with its symbol table).

clang splits a coroutine body into a ramp (the part up to its first
suspension, run by the caller, often inlined into it), a resume function
(symbol `<name>.resume`, demangled `<name> [clone .resume]`) that runs each
time the body goes on, on whichever thread resumes it, and a destroy function.
clang 16 may compute the address of a thread-local (the result of
`__tls_get_addr`, or the thread pointer read from %fs) once, keep it in the
coroutine frame and use it again after a later resumption, on another thread:
the body then reads and writes the first thread's variable.

What it detects, in the x86-64 disassembly (objdump) of the module: a register
holding such an address (the call's result, or a copy or offset of it) stored
into a coroutine's frame, by its ramp (found by where the resume function's
address is stored at the frame's start) or its resume function (frame in %rdi),
whose slot the resume or destroy function reads. Frame pointers are followed
through `mov`, `lea` and stack spills. Exit status 1 and a line per slot when
any body does so; 2 when the module has no resume function (stripped).

Its limits: it reads each function in address order, not along its control
flow, and forgets caller-saved registers at every call; an address that
reaches the frame through other arithmetic, through other memory or through a
callee is not seen; a frame slot that the compiler reuses for another value
after holding an address would be reported though harmless (none is today).
Only x86-64 is read. tests/cpp/runtime/coroutine_tls_sample.cc checks that it
finds the pattern clang 16 makes.
"""
import re
import subprocess
import sys

CALLER_SAVED = {"rax", "rcx", "rdx", "rsi", "rdi", "r8", "r9", "r10", "r11"}
# Instructions whose first operand is not written; `pop` restores a register
# only in an epilogue, after which the code laid out next is reached with the
# body's registers.
NO_WRITE = {"cmp", "test", "push", "pop", "jmp", "call", "ret", "nop", "bt", "ucomisd", "ucomiss", "comisd", "comiss",
            "prefetcht0", "prefetcht1", "prefetcht2", "prefetchnta", "endbr64", "ud2", "int3", "hlt"}
PREFIXES = {"data16", "rex.W", "rex", "lock", "rep", "repz", "repnz", "repe", "repne", "notrack", "bnd", "cs", "ds"}
FUNCTION = re.compile(r"^([0-9a-f]+) <(.+)>:$")
INSTRUCTION = re.compile(r"^\s+([0-9a-f]+):\t(.*)$")
MEMORY = re.compile(r"\[([a-z0-9]+)(?:([+-])0x([0-9a-f]+))?\]")

_NAMES = {}
for q, d, w, b in [("rax", "eax", "ax", "al"), ("rbx", "ebx", "bx", "bl"), ("rcx", "ecx", "cx", "cl"),
                   ("rdx", "edx", "dx", "dl"), ("rsi", "esi", "si", "sil"), ("rdi", "edi", "di", "dil"),
                   ("rbp", "ebp", "bp", "bpl"), ("rsp", "esp", "sp", "spl")]:
    for name in (q, d, w, b):
        _NAMES[name] = q
for n in range(8, 16):
    for suffix in ("", "d", "w", "b"):
        _NAMES["r%d%s" % (n, suffix)] = "r%d" % n


def register(operand):
    """The 64-bit general register an operand names, or None."""
    return _NAMES.get(operand.strip())


def split_operands(text):
    parts, depth, current = [], 0, ""
    for ch in text:
        if ch == "," and depth == 0:
            parts.append(current.strip())
            current = ""
            continue
        depth += ch == "["
        depth -= ch == "]"
        current += ch
    if current.strip():
        parts.append(current.strip())
    return parts


def memory(operand):
    """(base register, displacement) of a plain [base+disp] operand, or None."""
    if "fs:" in operand:
        return None
    m = MEMORY.search(operand)
    if not m or m.group(1) not in _NAMES:
        return None
    disp = int(m.group(3), 16) if m.group(3) else 0
    return _NAMES[m.group(1)], -disp if m.group(2) == "-" else disp


def scan_function(lines, frame_register="rdi"):
    """({frame offset: address of a store of a thread-local's address},
    [(address, frame offset) of every other use of a frame slot]).
    `frame_register` points at the frame where the function starts, or, in a
    ramp (pinned), from where it stores the resume function's address on."""
    frame = {frame_register: 0}  # register -> offset into the frame it points at
    pinned = frame_register if frame_register != "rdi" and frame_register not in CALLER_SAVED else None
    spilled = {}  # stack displacement -> frame offset of the pointer kept there
    tls = set()  # registers holding a thread-local's address
    stores = {}  # frame offset -> address of the store
    uses = []  # (address, frame offset, is the tracked store itself)
    for address, text in lines:
        words = text.split("#")[0].split()
        while words and words[0] in PREFIXES:
            words = words[1:]
        if not words:
            continue
        mnemonic, operands = words[0], split_operands(" ".join(words[1:]))
        if mnemonic == "call":
            for reg in CALLER_SAVED:
                frame.pop(reg, None)
                tls.discard(reg)
            if "__tls_get_addr" in text:
                tls.add("rax")
            continue
        # Every memory operand based on the frame is a use of that slot.
        store_slot = None
        for i, operand in enumerate(operands):
            place = memory(operand)
            if place and place[0] in frame:
                slot = frame[place[0]] + place[1]
                is_store = i == 0 and mnemonic == "mov" and len(operands) == 2 and register(operands[1]) in tls
                if is_store:
                    store_slot = slot
                uses.append((address, slot, is_store))
        if store_slot is not None:
            stores.setdefault(store_slot, address)
        if not operands or mnemonic in NO_WRITE or mnemonic.startswith("j"):
            continue
        dest = register(operands[0])
        if dest is None:
            # A store of a frame pointer to the stack is remembered.
            place = memory(operands[0])
            if mnemonic == "mov" and place and place[0] == "rsp" and len(operands) == 2:
                src = register(operands[1])
                if src in frame:
                    spilled[place[1]] = frame[src]
                else:
                    spilled.pop(place[1], None)
            continue
        src = operands[1] if len(operands) > 1 else ""
        new_frame, new_tls = None, False
        if mnemonic == "mov" and register(src):
            new_frame = frame.get(register(src))
            new_tls = register(src) in tls
        elif mnemonic == "mov" and "fs:0x0" in src.replace(" ", ""):
            new_tls = True
        elif mnemonic == "mov" and memory(src) and memory(src)[0] == "rsp":
            new_frame = spilled.get(memory(src)[1])
        elif mnemonic == "lea" and memory(src) and "*" not in src and "rip" not in src:
            base, disp = memory(src)
            if base in frame and src.count("+") + src.count("-") <= 1:
                new_frame = frame[base] + disp
            new_tls = base in tls
        elif mnemonic == "add" and dest in tls:
            new_tls = True
        if mnemonic in ("xchg", "xadd") and len(operands) == 2 and register(src):
            frame.pop(register(src), None)
            tls.discard(register(src))
        if dest == pinned:
            # The ramp's frame register is set once, from the allocation:
            # the register copied into it points at the frame too.
            if mnemonic == "mov" and register(src):
                frame[register(src)] = 0
            continue
        if new_frame is None:
            frame.pop(dest, None)
        else:
            frame[dest] = new_frame
        if new_tls:
            tls.add(dest)
        else:
            tls.discard(dest)
    return stores, [(address, slot) for address, slot, is_store in uses if not is_store]


RESUME_ADDRESS = re.compile(r"# ([0-9a-f]+) <(.+)\.resume>$")


def coroutines(module):
    """Yields (mangled name, [(frame register or None, [(address, instruction
    text)])]) per coroutine that has a resume function: its resume function
    and its destroy function (frame in %rdi), and every function that starts
    it (its ramp, or a function the ramp was inlined into), with the register
    through which that function stores the resume function's address at the
    frame's start."""
    dump = subprocess.run(["objdump", "-d", "--no-show-raw-insn", "-M", "intel", module], check=True,
                          capture_output=True, text=True).stdout
    functions = []  # (address, name, lines) in address order; local names may repeat
    for line in dump.splitlines():
        header = FUNCTION.match(line)
        if header:
            functions.append((header.group(1).lstrip("0"), header.group(2), []))
        elif functions:
            m = INSTRUCTION.match(line)
            if m:
                functions[-1][2].append((m.group(1), m.group(2)))
    starters = {}  # resume function's address -> [(frame register, lines)]
    for _, _, lines in functions:
        for resume, frame_register in starts(lines).items():
            starters.setdefault(resume, []).append((frame_register, lines))
    for index, (address, name, lines) in enumerate(functions):
        if not name.endswith(".resume"):
            continue
        base = name[:-len(".resume")]
        parts = [("rdi", lines)]
        # The destroy function laid out after it (one file's are together).
        for other_address, other, other_lines in functions[index + 1:]:
            if other == base + ".destroy":
                parts.append(("rdi", other_lines))
                break
        yield base, parts, starters.get(address, [])


def starts(lines):
    """{resume function's address: the register through which these lines
    store it at the frame's start}: the coroutines these lines start."""
    holding, found = {}, {}
    for _, text in lines:
        words = text.split("#")[0].split()
        target = RESUME_ADDRESS.search(text)
        if words[:1] == ["lea"] and target:
            holding[register(split_operands(" ".join(words[1:]))[0])] = target.group(1)
        elif holding and words[:1] == ["mov"]:
            operands = split_operands(" ".join(words[1:]))
            place = memory(operands[0]) if len(operands) == 2 else None
            if place and place[1] == 0 and register(operands[1]) in holding:
                found.setdefault(holding[register(operands[1])], place[0])
    return found


def scan_coroutine(parts, starters):
    """Yields (frame offset, store address, [addresses of reads after a
    resumption]) per frame slot that receives a thread-local's address where
    the coroutine starts or resumes, and is read where it resumes or is
    destroyed."""
    stores, reads = {}, []
    for frame_register, lines in starters:
        for slot, address in scan_function(lines, frame_register)[0].items():
            stores.setdefault(slot, address)
    for frame_register, lines in parts:
        part_stores, part_uses = scan_function(lines, frame_register)
        for slot, address in part_stores.items():
            stores.setdefault(slot, address)
        reads.extend(part_uses)
    for slot, stored_at in sorted(stores.items()):
        yield slot, stored_at, [address for address, used in reads if used == slot]


def demangle(names):
    if not names:
        return {}
    out = subprocess.run(["c++filt"], input="\n".join(names), check=True, capture_output=True, text=True).stdout
    return dict(zip(names, out.splitlines()))


def main(module):
    kept, stored_only, count = [], [], 0
    for name, parts, starters in coroutines(module):
        count += 1
        slots = list(scan_coroutine(parts, starters))
        if any(loads for _, _, loads in slots):
            kept.append((name, slots))
        elif slots:
            stored_only.append(name)
    if count == 0:
        print("%s: no coroutine resume function found (stripped?)" % module)
        return 2
    readable = demangle([name for name, _ in kept] + stored_only)
    for name, slots in kept:
        print(readable.get(name, name))
        for slot, stored_at, loads in slots:
            print("    frame+0x%x: a thread-local's address stored at %s, read again at %s"
                  % (slot, stored_at, ", ".join(loads) or "(never)"))
    for name in stored_only:
        # Harmless as compiled (stored, never read), reported for the record.
        print("note: stored in the frame but never read again: " + readable.get(name, name))
    print("%d of %d coroutine bodies keep a thread-local's address across a suspension"
          % (len(kept), count))
    return 1 if kept else 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1]))

// Operand and stack-entry sizes by type.
#include "vm/opcodes.h"

int VM_OperandSize(int type) {
  type &= 15;
  return type <= 6 ? kVMOperandBytes[type] : 0;
}
